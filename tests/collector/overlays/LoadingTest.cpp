/*
 * Checks the static loading overlay TLoading on a real form: what Show builds, how the fades and
 * the turning arc run, what Hide removes, and what happens to taps, focus, resizing and a form
 * that is destroyed. The overlay's parts are reached through static members of TLoading, so they
 * outlive a single test and the fixture calls Hide after each one. Tests show the overlay on a 360
 * x 640 SampleForm and read its properties or send it simulated input; values that change over
 * time are awaited with waitUntil. Leftovers are found by comparing the form's object tree before
 * Show and after Hide.
 */
#include "collector/overlays/TLoading.h"

#include "OverlayTestSupport.h"
#include "collector/overlays/TArc.h"
#include "collector/overlays/TOverlayLayer.h"
#include "collector/overlays/TRectangle.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>

namespace tallyra::collector {
namespace {

using test::SampleForm;
using test::tapAt;
using test::tapOn;
using test::waitUntil;

bool nothingShown() {
    return !TLoading::Layout && !TLoading::Fundo && !TLoading::Arco && !TLoading::Mensagem &&
           !TLoading::Animacao;
}

// Not the negation of nothingShown: with one of the five references set and another null both
// answer false, so a half-built or half-removed overlay fails either check.
bool everythingShown() {
    return TLoading::Layout && TLoading::Fundo && TLoading::Arco && TLoading::Mensagem &&
           TLoading::Animacao;
}

// Every object under the form, to compare before Show and after Hide.
QList<QObject*> treeOf(QWidget* form) {
    QList<QObject*> all = form->findChildren<QObject*>();
    // Sorted by address, so that a mere change of stacking order among the same objects does not
    // count as a difference.
    std::sort(all.begin(), all.end());
    return all;
}

class LoadingTest : public ::testing::Test {
protected:
    // Runs before the fixture's members are destroyed, so the overlay goes while its form still
    // exists, also after a failed ASSERT.
    void TearDown() override { TLoading::Hide(); }
    SampleForm sample;
};

TEST_F(LoadingTest, HideAndChangeTextWithoutOverlayDoNothing) {
    const QList<QObject*> before = treeOf(sample.form.get());
    TLoading::Hide();
    TLoading::ChangeText(QStringLiteral("nada"));
    TLoading::Hide();
    EXPECT_TRUE(nothingShown());
    EXPECT_EQ(treeOf(sample.form.get()), before);
}

TEST_F(LoadingTest, ShowBuildsVeilArcAndMessageOnTheForm) {
    QWidget* form = sample.form.get();
    TLoading::Show(form, QString());
    ASSERT_TRUE(everythingShown());

    // Veil and container cover the whole form, outside its layout, container on top.
    EXPECT_EQ(TLoading::Fundo->parentWidget(), form);
    EXPECT_EQ(TLoading::Layout->parentWidget(), form);
    EXPECT_EQ(TLoading::Fundo->geometry(), form->rect());
    EXPECT_EQ(TLoading::Layout->geometry(), form->rect());
    EXPECT_TRUE(TLoading::Fundo->isVisible());
    EXPECT_TRUE(TLoading::Layout->isVisible());
    // Opaque black: the dimming comes from the widget's opacity, not from the colour's alpha.
    EXPECT_EQ(TLoading::Fundo->fillColor().rgba(), 0xFF000000u);
    // A default-constructed QColor is invalid while Qt::transparent is valid, so an invisible
    // stroke colour would fail here.
    EXPECT_FALSE(TLoading::Fundo->strokeColor().isValid());
    EXPECT_EQ(form->children().last(), TLoading::Layout.data());
    // Both start transparent and fade in.
    EXPECT_DOUBLE_EQ(TLoading::Fundo->opacity(), 0.0);
    // The exact zeros can be read because this test has not run the event loop since Show, so no
    // animation timer has fired.
    EXPECT_DOUBLE_EQ(TLoading::Layout->opacity(), 0.0);

    // The arc: 25 x 25, centred in the form less 55 at the bottom, near-white, 280 degrees.
    TArc* arc = TLoading::Arco;
    EXPECT_EQ(arc->parentWidget(), TLoading::Layout.data());
    // Integer division: (360 - 25) / 2 = 167 and (640 - 55 - 25) / 2 = 280, so the arc sits at
    // (167, 280).
    EXPECT_EQ(arc->geometry(), QRect((360 - 25) / 2, (640 - 55 - 25) / 2, 25, 25));
    EXPECT_DOUBLE_EQ(arc->startAngle(), 0.0);
    EXPECT_DOUBLE_EQ(arc->endAngle(), 280.0);
    EXPECT_EQ(arc->strokeColor().rgba(), 0xFFFEFFFFu);
    EXPECT_DOUBLE_EQ(arc->strokeThickness(), 2.0);
    EXPECT_TRUE(arc->isVisible());

    // The endless turn of the arc.
    QPropertyAnimation* turn = TLoading::Animacao;
    EXPECT_EQ(turn->targetObject(), arc);
    // The animation finds the property by this name at run time; the compiler does not check it
    // against TArc.
    EXPECT_EQ(turn->propertyName(), QByteArray("rotationAngle"));
    EXPECT_DOUBLE_EQ(turn->startValue().toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(turn->endValue().toDouble(), 360.0);
    EXPECT_EQ(turn->duration(), 800);
    // A loop count of -1 repeats until stopped. As 0 and 360 degrees look the same and the speed
    // is linear, the turn shows no jump where it wraps.
    EXPECT_EQ(turn->loopCount(), -1);
    EXPECT_EQ(turn->easingCurve().type(), QEasingCurve::Linear);
    EXPECT_EQ(turn->state(), QAbstractAnimation::Running);

    // The message: 100 narrower than the form, 70 high, centred below the middle.
    QLabel* message = TLoading::Mensagem;
    EXPECT_EQ(message->parentWidget(), TLoading::Layout.data());
    // The height gives (640 - 60 - 70) / 2 = 255, so the top is 60 + 255 = 315; the left edge is
    // (360 - 260) / 2 = 50.
    EXPECT_EQ(message->geometry(), QRect(50, 60 + (640 - 60 - 70) / 2, 260, 70));
    EXPECT_TRUE(message->text().isEmpty());
    EXPECT_EQ(message->font().pixelSize(), 13);
    EXPECT_EQ(message->palette().color(QPalette::WindowText).rgba(), 0xFFFEFFFFu);
    EXPECT_EQ(message->alignment(), Qt::AlignHCenter | Qt::AlignTop);
    // The policy only governs focus by Tab or click. The label can still be given the focus from
    // code, and KeyboardFocusLeavesTheFormControls expects it to hold it.
    EXPECT_EQ(message->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(message->isVisible());
}

TEST_F(LoadingTest, FadesSettleOnDimmedVeilAndFullContainer) {
    TLoading::Show(sample.form.get(), QStringLiteral("Carregando"));
    // The references are tested before use in each poll. 0.7 has no exact binary form and is
    // compared within 1e-9, while 1.0 can be compared exactly.
    EXPECT_TRUE(waitUntil([] {
        return TLoading::Fundo && std::abs(TLoading::Fundo->opacity() - 0.7) < 1e-9 &&
               TLoading::Layout && TLoading::Layout->opacity() == 1.0;
    }));
    // Faint, not opaque: the screen stays visible under the veil.
    EXPECT_LT(TLoading::Fundo->opacity(), 1.0);
    // Runs the event loop a little longer to show that the values stay where they settled.
    QTest::qWait(100);
    EXPECT_NEAR(TLoading::Fundo->opacity(), 0.7, 1e-9);
    EXPECT_DOUBLE_EQ(TLoading::Layout->opacity(), 1.0);
}

TEST_F(LoadingTest, ArcKeepsTurningUntilHide) {
    TLoading::Show(sample.form.get(), QString());
    QPointer<QPropertyAnimation> turn = TLoading::Animacao;
    // The signal comes at the end of each 800 ms turn, so the second one is due after about 1.6
    // seconds, inside waitUntil's default of 5 seconds.
    QSignalSpy loops(turn.data(), &QAbstractAnimation::currentLoopChanged);
    // Two completed turns prove it loops rather than stopping after one.
    EXPECT_TRUE(waitUntil([&] { return loops.count() >= 2; }));
    EXPECT_EQ(turn->state(), QAbstractAnimation::Running);
    TLoading::Hide();
    // The QPointer is null only once the animation object is destroyed. No event loop runs after
    // Hide, so a deferred deletion would fail here.
    EXPECT_TRUE(turn.isNull());
}

TEST_F(LoadingTest, ChangeTextReplacesOnlyTheMessageWhileShown) {
    TLoading::Show(sample.form.get(), QStringLiteral("Aguarde"));
    EXPECT_EQ(TLoading::Mensagem->text(), QStringLiteral("Aguarde"));
    const QRect geometry = TLoading::Mensagem->geometry();
    TLoading::ChangeText(QStringLiteral("Carregando página 2"));
    EXPECT_EQ(TLoading::Mensagem->text(), QStringLiteral("Carregando página 2"));
    EXPECT_EQ(TLoading::Mensagem->geometry(), geometry);
    EXPECT_TRUE(everythingShown());

    TLoading::Hide();
    TLoading::ChangeText(QStringLiteral("depois"));
    EXPECT_TRUE(nothingShown());
    // Searched by object name because the static reference is already null; a label created by the
    // late ChangeText would be found here.
    EXPECT_EQ(sample.form->findChild<QLabel*>(QStringLiteral("Mensagem")), nullptr);
}

// Each sequence must end with the form exactly as it was and usable again.
TEST_F(LoadingTest, HideLeavesNothingBehind) {
    struct Case {
        const char* name;
        int shows;
        int hides;
    };
    // The last case shows that calls are not counted: after three Shows a single Hide is enough.
    const Case cases[] = {
        {"Show, Hide", 1, 1}, {"Show, Show, Hide, Hide", 2, 2}, {"Show, Show, Show, Hide", 3, 1}};
    QWidget* form = sample.form.get();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<QObject*> before = treeOf(form);
        for (int i = 0; i < c.shows; ++i)
            TLoading::Show(form, QStringLiteral("msg %1").arg(i));
        // Only one overlay is ever on the form.
        EXPECT_EQ(form->findChildren<TRectangle*>(QStringLiteral("Fundo")).size(), 1);
        EXPECT_EQ(form->findChildren<TOverlayLayer*>(QStringLiteral("Layout")).size(), 1);
        // The last Show wins: after three of them the text is "msg 2".
        EXPECT_EQ(TLoading::Mensagem->text(), QStringLiteral("msg %1").arg(c.shows - 1));
        for (int i = 0; i < c.hides; ++i)
            TLoading::Hide();
        // Removed at once, not later.
        EXPECT_TRUE(nothingShown());
        EXPECT_EQ(treeOf(form), before);

        // Clicks add up over the cases, so each one compares with the count before its own tap.
        const int clicks = sample.buttonClicks;
        tapOn(sample.button);
        EXPECT_EQ(sample.buttonClicks, clicks + 1);
    }
}

TEST_F(LoadingTest, ShowOnAnotherFormMovesTheOverlay) {
    SampleForm other;
    const QList<QObject*> before = treeOf(sample.form.get());
    TLoading::Show(sample.form.get(), QString());
    TLoading::Show(other.form.get(), QString());
    // The second Show alone must clear the first form; no Hide has been called. The other form is
    // destroyed at the end of the test with the overlay still on it, so TearDown's Hide then runs
    // without a form.
    EXPECT_EQ(treeOf(sample.form.get()), before);
    EXPECT_EQ(TLoading::Layout->parentWidget(), other.form.get());
    tapOn(sample.button);
    EXPECT_EQ(sample.buttonClicks, 1);
}

TEST_F(LoadingTest, TapsAnywhereOnTheFormAreSwallowedWhileShown) {
    QWidget* form = sample.form.get();
    TLoading::Show(form, QStringLiteral("Aguarde"));
    EXPECT_TRUE(waitUntil([] { return TLoading::Layout->opacity() == 1.0; }));

    // The arc and the message have positions relative to the container, which covers the form from
    // (0, 0), so they serve as form coordinates too.
    const QPoint points[] = {
        sample.button->geometry().center(), // the button under the veil
        sample.edit->geometry().center(),   // the edit field under the veil
        TLoading::Arco->geometry().center(),
        TLoading::Mensagem->geometry().center(),
        QPoint(1, 1),
        QPoint(358, 638), // the corners
    };
    for (const QPoint& point : points) {
        SCOPED_TRACE(testing::Message() << point.x() << "," << point.y());
        tapAt(form, point);
        EXPECT_EQ(sample.buttonClicks, 0);
        // The edit field has no counter; taking the focus is the sign that a tap reached it.
        EXPECT_FALSE(sample.edit->hasFocus());
    }

    TLoading::Hide();
    tapOn(sample.button);
    EXPECT_EQ(sample.buttonClicks, 1);
}

TEST_F(LoadingTest, KeyboardFocusLeavesTheFormControls) {
    QWidget* form = sample.form.get();
    // A widget reports hasFocus only in the active window, so without activation the checks below
    // would prove nothing.
    QApplication::setActiveWindow(form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    sample.edit->setFocus();
    ASSERT_TRUE(waitUntil([&] { return sample.edit->hasFocus(); }));

    TLoading::Show(form, QString());
    EXPECT_TRUE(waitUntil([] { return TLoading::Mensagem->hasFocus(); }));
    EXPECT_FALSE(sample.edit->hasFocus());

    // Neither typing nor Tab gets through to the edit field behind the veil.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("abc"));
    // The focus widget is asked for again before each key, so if one key moved the focus, the next
    // would follow it as real typing does.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_TRUE(sample.edit->text().isEmpty());
    EXPECT_FALSE(sample.edit->hasFocus());
    EXPECT_FALSE(sample.button->hasFocus());
}

TEST_F(LoadingTest, MessageWidthIsTakenOnceFromTheFormAtShow) {
    QWidget* form = sample.form.get();
    TLoading::Show(form, QStringLiteral("Aguarde"));
    form->resize(480, 800);
    ASSERT_TRUE(waitUntil([&] { return TLoading::Layout->size() == QSize(480, 800); }));
    EXPECT_EQ(TLoading::Fundo->geometry(), QRect(0, 0, 480, 800));
    // 360 - 100 = 260 from the form's width at Show; a width that followed the resize would be
    // 380.
    EXPECT_EQ(TLoading::Mensagem->width(), 260);
    // Still centred in the form as it now is.
    EXPECT_EQ(TLoading::Mensagem->geometry().topLeft(),
              QPoint((480 - 260) / 2, 60 + (800 - 60 - 70) / 2));
    EXPECT_EQ(TLoading::Arco->geometry().topLeft(), QPoint((480 - 25) / 2, (800 - 55 - 25) / 2));
}

TEST_F(LoadingTest, FormDestroyedWhileShownLeavesNoDanglingReferences) {
    {
        SampleForm doomed;
        TLoading::Show(doomed.form.get(), QStringLiteral("Aguarde"));
        ASSERT_TRUE(everythingShown());
        // Animations are then still running when the form is destroyed, which is the case that
        // could touch deleted widgets.
        QTest::qWait(50); // let the fades and the turn run on the doomed form
    }
    EXPECT_TRUE(nothingShown());
    TLoading::ChangeText(QStringLiteral("sem efeito"));
    TLoading::Hide();
    EXPECT_TRUE(nothingShown());

    // The next overlay works as usual.
    TLoading::Show(sample.form.get(), QString());
    EXPECT_TRUE(everythingShown());
    TLoading::Hide();
    tapOn(sample.button);
    EXPECT_EQ(sample.buttonClicks, 1);
}

TEST_F(LoadingTest, NullFormIsIgnored) {
    TLoading::Show(sample.form.get(), QString());
    // The null form must not remove the overlay that is already up on the sample form.
    TLoading::Show(nullptr, QString());
    EXPECT_TRUE(everythingShown());
}

} // namespace
} // namespace tallyra::collector
