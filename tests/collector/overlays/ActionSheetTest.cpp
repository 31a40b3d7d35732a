/*
 * Drives a TActionSheet on a form and checks what a user would meet: the geometry, texts and
 * colours of its elements, the slide and fade on showing, and where taps end up. A typical test
 * fills the sheet with AddItem, calls ShowMenu, waits until the panel reaches its resting
 * rectangle and only then taps, because positions are still moving before that. Elements are found
 * by object name in the form's widget tree, so renaming one in the sheet breaks the lookups here.
 * The fixture supplies a form with a sheet on it, while the lifetime tests build their own form to
 * control when it is sized, shown or destroyed.
 */
#include "collector/overlays/TActionSheet.h"

#include "OverlayTestSupport.h"
#include "collector/overlays/ElementTags.h"
#include "collector/overlays/TLine.h"
#include "collector/overlays/TOverlayLayer.h"
#include "collector/overlays/TRectangle.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTest>
#include <QVariantAnimation>
#include <QWindow>

#include <cmath>
#include <functional>
#include <vector>

namespace tallyra::collector {
namespace {

using test::SampleForm;
using test::tapAt;
using test::tapOn;
using test::waitUntil;

// The expected positions are worked out from this size, so it has to agree with the size of the
// form that SampleForm builds.
constexpr int kFormWidth = 360;
constexpr int kFormHeight = 640;

// Reads the colour from the label's palette and returns it with its alpha byte, so it compares
// directly with 0xAARRGGBB literals such as 0xFF8B8B8B.
QRgb textColor(const QLabel* label) {
    return label->palette().color(QPalette::WindowText).rgba();
}

// Where the panel rests when shown: 10 in from the sides, lower edge 70 above the bottom.
QRect restingPanel(int height, int formWidth = kFormWidth, int formHeight = kFormHeight) {
    // The 70 is made of 10 under the Cancel button, its 50 of height and 10 between it and the
    // panel. A panel 152 high on the 640 form gives QRect(10, 418, 340, 152), so it ends at 570
    // and Cancel starts at 580.
    return QRect(10, formHeight - 70 - height, formWidth - 20, height);
}

// Gives each test a fresh form with an empty sheet on it, plus lookups and waits. The lookups
// search the form anew on each call instead of caching pointers, so they also show when elements
// have gone after the sheet is deleted.
class ActionSheetTest : public ::testing::Test {
protected:
    ActionSheetTest()
        : sheet(new TActionSheet(sample.form.get())) {}

    // Searches the form's descendants at any depth for the first one with this type and object
    // name, and returns null if there is none. Callers that dereference the result rely on the
    // element existing.
    template <typename T> T* element(const char* name) const {
        return sample.form->findChild<T*>(QString::fromLatin1(name));
    }
    TRectangle* background() const { return element<TRectangle>("rectFundo"); }
    TRectangle* panel() const { return element<TRectangle>("rectMenu"); }
    TRectangle* cancelButton() const { return element<TRectangle>("rectCancelar"); }
    QLabel* title() const { return element<QLabel>("lblTitulo"); }
    QLabel* cancelText() const { return element<QLabel>("lblCanc"); }
    // Labels of all choices share one object name, so they are told apart by position in the list.
    // The tests rely on that order being the order of the AddItem calls, and the same holds for
    // the lines.
    QList<QLabel*> itemLabels() const {
        return sample.form->findChildren<QLabel*>(QStringLiteral("lblItem"));
    }
    QList<TLine*> itemLines() const {
        return sample.form->findChildren<TLine*>(QStringLiteral("lineBorder"));
    }

    // Adds choices with codes cod0, cod1 and so on. Numbering restarts at 0 on each call, so two
    // calls give repeated codes. When a vector is passed, the handlers append the tapped label's
    // code to it through a captured pointer, so the vector must outlive any tap.
    void addItems(int count, std::vector<QString>* tapped = nullptr) {
        for (int i = 0; i < count; ++i) {
            sheet->AddItem(
                QStringLiteral("cod%1").arg(i), QStringLiteral("Opção %1").arg(i),
                [tapped](QObject* Sender) {
                    if (tapped)
                        tapped->push_back(TagString(Sender));
                },
                0xFF000000, 17);
        }
    }

    // Compares the whole rectangle, so a wrong height or width fails here as well as a wrong
    // position.
    bool waitForPanel(const QRect& geometry) const {
        return waitUntil([&] { return panel()->geometry() == geometry; });
    }
    // Uses the fixed form height, so it only fits tests that leave the form at its initial size:
    // the awaited top is 640 + 100 = 740.
    bool waitForPanelAway() const {
        // Hidden panels wait 100 below the bottom edge, Cancel button included.
        return waitUntil([&] { return panel()->geometry().top() == kFormHeight + 100; });
    }
    // The tolerance absorbs rounding in the opacity value, which an exact comparison would trip
    // over.
    bool waitForBackground(double opacity) const {
        return waitUntil([&] { return std::abs(background()->opacity() - opacity) < 1e-6; });
    }

    // Must stay declared before the sheet: members are initialised in declaration order, and the
    // constructor passes this form to the new TActionSheet.
    SampleForm sample;
    TActionSheet* sheet; // owned by the form
};

// Checks the state before any ShowMenu. The background is hidden and fully transparent, whereas
// the panel is merely placed below the form's lower edge inside a layer that is already visible.
TEST_F(ActionSheetTest, ConstructorSetsDefaultsAndBuildsTheSheetHidden) {
    EXPECT_EQ(sheet->parent(), sample.form.get());
    EXPECT_EQ(sheet->TitleMenuText(), QStringLiteral("Escolha uma opção"));
    EXPECT_EQ(sheet->TitleFontSize(), 15);
    EXPECT_EQ(sheet->TitleFontColor(), 0xFF8B8B8Bu);
    EXPECT_EQ(sheet->CancelMenuText(), QStringLiteral("Cancelar"));
    EXPECT_EQ(sheet->CancelFontSize(), 17);
    EXPECT_EQ(sheet->CancelFontColor(), 0xFF087AF7u);
    EXPECT_DOUBLE_EQ(sheet->BackgroundOpacity(), 0.5);
    EXPECT_EQ(sheet->MenuColor(), 0xFFFFFFFFu);
    EXPECT_EQ(sheet->Tag(), 0);
    EXPECT_TRUE(sheet->TagString().isEmpty());

    ASSERT_NE(background(), nullptr);
    EXPECT_EQ(background()->geometry(), sample.form->rect());
    EXPECT_FALSE(background()->isVisible());
    EXPECT_DOUBLE_EQ(background()->opacity(), 0.0);
    EXPECT_EQ(background()->fillColor().rgba(), 0xFF000000u);
    // The background's tag follows the state of the sheet: 0 while hidden, as here, and 1 once
    // ShowMenu has run.
    EXPECT_EQ(Tag(background()), 0);
    // The fade is a child of the background, so the search starts there and not at the form.
    auto* fade = background()->findChild<QPropertyAnimation*>(QStringLiteral("ani"));
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->propertyName(), QByteArray("opacity"));
    EXPECT_EQ(fade->duration(), 200);

    auto* layer = element<TOverlayLayer>("lyt");
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->geometry(), sample.form->rect());
    // The layer covers the whole form and is visible even while the sheet is hidden, so it must
    // let taps through to the controls beneath. HiddenSheetLeavesTheFormUsable checks that.
    EXPECT_TRUE(layer->isVisible());

    ASSERT_NE(panel(), nullptr);
    EXPECT_EQ(panel()->parentWidget(), layer);
    EXPECT_GE(panel()->geometry().top(), kFormHeight); // off screen
    EXPECT_EQ(panel()->fillColor().rgba(), 0xFFFFFFFFu);
    EXPECT_DOUBLE_EQ(panel()->xRadius(), 10.0);
    EXPECT_FALSE(panel()->strokeColor().isValid());

    EXPECT_EQ(title()->parentWidget(), panel());
    EXPECT_EQ(title()->text(), QStringLiteral("Escolha uma opção"));
    EXPECT_EQ(title()->font().pixelSize(), 15);
    EXPECT_EQ(textColor(title()), 0xFF8B8B8Bu);
    EXPECT_EQ(title()->alignment(), Qt::AlignCenter);

    EXPECT_EQ(cancelButton()->size(), QSize(kFormWidth - 20, 50));
    EXPECT_DOUBLE_EQ(cancelButton()->xRadius(), 10.0);
    EXPECT_EQ(cancelText()->parentWidget(), cancelButton());
    EXPECT_EQ(cancelText()->geometry(), cancelButton()->rect());
    EXPECT_EQ(cancelText()->text(), QStringLiteral("Cancelar"));
    EXPECT_EQ(cancelText()->font().pixelSize(), 17);
    EXPECT_EQ(textColor(cancelText()), 0xFF087AF7u);

    EXPECT_TRUE(itemLabels().isEmpty());
    EXPECT_TRUE(itemLines().isEmpty());
}

// Each AddItem call must yield one line and one label, both children of the panel, with the code
// stored as the label's tag string. The two items differ in colour and size, so a value shared
// between items would show up. The null handler is accepted because nothing is tapped.
TEST_F(ActionSheetTest, AddItemBuildsALineAndATaggedLabelPerChoice) {
    sheet->AddItem(QStringLiteral("E"), QStringLiteral("ENTRADA"), nullptr, 0xFF087AF7, 18);
    sheet->AddItem(QStringLiteral("S"), QStringLiteral("SAIDA"), nullptr, 0xFFFF3B30, 16);
    const QList<QLabel*> labels = itemLabels();
    const QList<TLine*> lines = itemLines();
    ASSERT_EQ(labels.size(), 2);
    ASSERT_EQ(lines.size(), 2);
    struct Expected {
        const char* code;
        const char* text;
        QRgb color;
        int size;
    };
    const Expected expected[] = {{"E", "ENTRADA", 0xFF087AF7, 18}, {"S", "SAIDA", 0xFFFF3B30, 16}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(labels[i]->parentWidget(), panel());
        EXPECT_EQ(TagString(labels[i]), QString::fromLatin1(expected[i].code));
        EXPECT_EQ(labels[i]->text(), QString::fromLatin1(expected[i].text));
        EXPECT_EQ(textColor(labels[i]), expected[i].color);
        EXPECT_EQ(labels[i]->font().pixelSize(), expected[i].size);
        EXPECT_EQ(labels[i]->alignment(), Qt::AlignCenter);
        // A row takes 56 in all: the label's 55 plus the line's 1. The height calculations in the
        // other tests build on this.
        EXPECT_EQ(labels[i]->height(), 55);
        EXPECT_EQ(lines[i]->parentWidget(), panel());
        EXPECT_EQ(lines[i]->height(), 1);
        EXPECT_EQ(lines[i]->strokeColor().rgba(), 0xFFCCCCCCu);
        EXPECT_DOUBLE_EQ(lines[i]->opacity(), 0.4);
    }
}

// The panel's height at rest for each title and number of choices, and where its rows stand.
TEST_F(ActionSheetTest, PanelRestsAboveTheBottomWithItsRowsStacked) {
    // titleHeight is the expected height of the title row: 40 with visible text and 0 when the
    // title is empty or consists only of blanks.
    struct Case {
        const char* title;
        int items;
        int titleHeight;
    };
    const Case cases[] = {
        {"Escolha uma opção", 0, 40}, // the title row alone, Cancel under it
        {"Movimento", 3, 40},
        {"", 2, 0},      // a blank title collapses its row
        {"    ", 2, 0},  // so does one of spaces only
        {"\t \n", 1, 0}, // or of other blanks
        {"", 0, 0},      // nothing but the Cancel button
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.title << "\" with " << c.items);
        // A new form and sheet per case keep the items of one case from adding to the height of
        // the next.
        SampleForm local;
        auto* localSheet = new TActionSheet(local.form.get());
        // Decoded as UTF-8 because the first title has letters outside ASCII, which Latin-1
        // decoding would split into several characters.
        localSheet->setTitleMenuText(QString::fromUtf8(c.title));
        for (int i = 0; i < c.items; ++i)
            localSheet->AddItem(QString::number(i), QStringLiteral("Opção"), nullptr, 0xFF000000,
                                17);
        localSheet->ShowMenu();

        // Looks elements up as plain QWidget, so one helper serves both rectangles and labels.
        // That is why the title's text is read through its Qt property further down.
        auto find = [&](const char* name) {
            return local.form->findChild<QWidget*>(QString::fromLatin1(name));
        };
        // For "Movimento" with 3 items this is 40 + 56 * 3 = 208, which puts the panel's top at
        // 640 - 70 - 208 = 362. With no title and no items the height is 0 and only Cancel
        // remains.
        const int height = c.titleHeight + 56 * c.items;
        const QRect rest = restingPanel(height);
        EXPECT_TRUE(waitUntil([&] { return find("rectMenu")->geometry() == rest; }))
            << "panel at " << find("rectMenu")->geometry().top();
        // Needs no wait of its own: Cancel moves together with the panel, so it has arrived once
        // the panel rests. Its place does not depend on the panel's height.
        EXPECT_EQ(find("rectCancelar")->geometry(), QRect(10, kFormHeight - 60, 340, 50));
        EXPECT_EQ(find("lblTitulo")->geometry(), QRect(15, 0, 340 - 30, c.titleHeight));
        EXPECT_EQ(find("lblTitulo")->property("text").toString(), QString::fromUtf8(c.title));

        const auto labels = local.form->findChildren<QLabel*>(QStringLiteral("lblItem"));
        const auto lines = local.form->findChildren<TLine*>(QStringLiteral("lineBorder"));
        ASSERT_EQ(labels.size(), c.items);
        for (int i = 0; i < c.items; ++i) {
            // Positions are relative to the panel. With a 40 high title the second row (i = 1) has
            // its line at 96 and its label from 97 to 151, and the third row starts at 152.
            const int top = c.titleHeight + 56 * i;
            EXPECT_EQ(lines[i]->geometry(), QRect(0, top, 340, 1));
            EXPECT_EQ(labels[i]->geometry(), QRect(10, top + 1, 320, 55));
        }
        auto* back = local.form->findChild<TRectangle*>(QStringLiteral("rectFundo"));
        EXPECT_TRUE(back->isVisible());
        EXPECT_EQ(Tag(back), 1);
        EXPECT_TRUE(waitUntil([&] { return std::abs(back->opacity() - 0.5) < 1e-6; }));
    }
}

// The first checks run straight after ShowMenu, before the event loop has had a chance to advance
// the animations, so they see the starting state. A wait placed above them would spoil that.
TEST_F(ActionSheetTest, PanelSlidesWithInOutCircularEasingAndBackgroundFades) {
    addItems(2);
    sheet->ShowMenu();
    // At the start the panel and its Cancel button wait fully below the bottom edge.
    EXPECT_EQ(panel()->geometry().top(), kFormHeight + 100);
    EXPECT_GE(cancelButton()->geometry().top(), kFormHeight);
    EXPECT_DOUBLE_EQ(background()->opacity(), 0.0);
    auto* slide = panel()->findChild<QVariantAnimation*>();
    ASSERT_NE(slide, nullptr);
    EXPECT_EQ(slide->duration(), 300);
    EXPECT_EQ(slide->easingCurve().type(), QEasingCurve::InOutCirc);
    // The animated value ends at 70, the same distance from the form's lower edge that
    // restingPanel uses.
    EXPECT_DOUBLE_EQ(slide->endValue().toDouble(), 70.0);

    EXPECT_TRUE(waitForPanel(restingPanel(40 + 112)));
    EXPECT_TRUE(waitForBackground(0.5));
    // 10 between panel and Cancel, 10 under Cancel.
    EXPECT_EQ(cancelButton()->geometry().top() - panel()->geometry().bottom() - 1, 10);
    // QRect::bottom() is the last row inside the rectangle, hence the extra 1: Cancel covers rows
    // 580 to 629, and 640 - 629 - 1 = 10.
    EXPECT_EQ(kFormHeight - cancelButton()->geometry().bottom() - 1, 10);
}

// The same sheet is reopened for each case, so this also shows that it can be shown again after
// being closed by a tap.
TEST_F(ActionSheetTest, TapsOnBackgroundOrCancelHideTheSheet) {
    addItems(2);
    struct Case {
        const char* name;
        std::function<void()> tap;
    };
    const Case cases[] = {
        {"background above the panel",
         [&] {
             tapAt(sample.form.get(), QPoint(180, 100));
         }},
        {"background beside the Cancel button",
         [&] {
             // At x = 4 the point is left of Cancel, which starts at 10, and y = 605 lies within
             // its rows 580 to 629. The strip beside the button must therefore act as background.
             tapAt(sample.form.get(), QPoint(4, kFormHeight - 35));
         }},
        {"Cancel button",
         [&] {
             tapOn(cancelText());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sheet->ShowMenu();
        ASSERT_TRUE(waitForPanel(restingPanel(152)));
        c.tap();
        // The background goes at once; the panel slides away.
        EXPECT_FALSE(background()->isVisible());
        EXPECT_EQ(Tag(background()), 0);
        EXPECT_TRUE(waitForPanelAway());
        // The tap that closes the sheet must not also click the form's own button.
        EXPECT_EQ(sample.buttonClicks, 0);
    }
}

// The panel has to swallow taps that miss a choice: they may neither reach the background, which
// would close the sheet, nor call a handler, nor click the form's button.
TEST_F(ActionSheetTest, TapsOnThePanelOutsideTheChoicesDoNothing) {
    std::vector<QString> tapped;
    addItems(2, &tapped);
    sheet->ShowMenu();
    ASSERT_TRUE(waitForPanel(restingPanel(152)));
    const QRect at = panel()->geometry();
    // The labels do not fill the panel's width. The title starts at x = 15 and the choices at x =
    // 10, so x = 3 misses both. y = 68 is level with the first choice (41 to 95), and y = 40 is
    // the one-pixel line above it.
    const QPoint points[] = {
        title()->mapTo(sample.form.get(), title()->rect().center()), // the title
        at.topLeft() + QPoint(3, 20),                                // beside the title
        at.topLeft() + QPoint(3, 40 + 28),                           // beside the first choice
        at.topLeft() + QPoint(170, 40),                              // on the first line
    };
    for (const QPoint& point : points) {
        SCOPED_TRACE(testing::Message() << point.x() << "," << point.y());
        tapAt(sample.form.get(), point);
        EXPECT_TRUE(background()->isVisible());
        EXPECT_EQ(panel()->geometry(), restingPanel(152));
    }
    EXPECT_TRUE(tapped.empty());
    EXPECT_EQ(sample.buttonClicks, 0);
}

// The handler receives the tapped label itself, from which it can read the code. Calling a handler
// does not close the sheet; that is left to the handler.
TEST_F(ActionSheetTest, TapOnAChoiceCallsItsHandlerWithItsLabelAndTheSheetStaysOpen) {
    std::vector<QObject*> senders;
    auto handler = [&](QObject* Sender) {
        senders.push_back(Sender);
    };
    const QStringList codes = {QStringLiteral("ENTRADA"), QStringLiteral("SAIDA"),
                               QStringLiteral("7")};
    for (const QString& code : codes)
        sheet->AddItem(code, code.toLower(), handler, 0xFF087AF7, 17);
    sheet->ShowMenu();
    ASSERT_TRUE(waitForPanel(restingPanel(40 + 3 * 56)));

    const QList<QLabel*> labels = itemLabels();
    // Tapped out of order, so a handler that merely got the labels in the order they were added
    // would fail.
    for (int i : {2, 0, 1}) {
        tapOn(labels[i]);
        ASSERT_FALSE(senders.empty());
        EXPECT_EQ(senders.back(), labels[i]);
        EXPECT_EQ(TagString(senders.back()), codes[i]);
    }
    EXPECT_EQ(senders.size(), 3u);
    EXPECT_TRUE(background()->isVisible());
    EXPECT_EQ(panel()->geometry(), restingPanel(40 + 3 * 56));

    // A press that slides off the choice before lifting is no tap.
    QWindow* window = sample.form->windowHandle();
    // The first label's centre is at 68 within the panel, so moving down by 120 ends at 188,
    // inside the third choice (153 to 207). Neither the choice pressed nor the one under the
    // release may count as tapped.
    const QPoint start = labels[0]->mapTo(sample.form.get(), labels[0]->rect().center());
    QTest::mousePress(window, Qt::LeftButton, {}, start);
    QTest::mouseMove(window, start + QPoint(0, 120));
    QTest::mouseRelease(window, Qt::LeftButton, {}, start + QPoint(0, 120));
    EXPECT_EQ(senders.size(), 3u);
}

// Calls HideMenu from inside the tap's own handler, so the sheet must cope with being closed while
// it is still processing that tap.
TEST_F(ActionSheetTest, HandlerCanCloseTheSheet) {
    QString chosen;
    sheet->AddItem(
        QStringLiteral("S"), QStringLiteral("SAIDA"),
        [&](QObject* Sender) {
            chosen = TagString(Sender);
            sheet->HideMenu();
        },
        0xFF087AF7, 17);
    sheet->ShowMenu();
    ASSERT_TRUE(waitForPanel(restingPanel(96)));
    tapOn(itemLabels().first());
    EXPECT_EQ(chosen, QStringLiteral("S"));
    EXPECT_FALSE(background()->isVisible());
    EXPECT_TRUE(waitForPanelAway());
}

// Adding an item places its row at once, but the panel's height is only worked out again in
// ShowMenu.
TEST_F(ActionSheetTest, ItemAddedWhileShownIsDrawnAtOnceButResizesThePanelOnlyAtTheNextShow) {
    addItems(1);
    sheet->ShowMenu();
    ASSERT_TRUE(waitForPanel(restingPanel(96)));
    addItems(1);
    QLabel* added = itemLabels().last();
    // In Qt a child added to a parent that is already visible stays hidden until it is shown
    // explicitly, so this checks that AddItem does so. It says nothing about clipping: the label
    // starts at 97, below the end of the 96 high panel.
    EXPECT_TRUE(added->isVisible());
    EXPECT_EQ(added->geometry(), QRect(10, 40 + 56 + 1, 320, 55));
    EXPECT_EQ(panel()->geometry(), restingPanel(96));

    sheet->ShowMenu();
    EXPECT_TRUE(waitForPanel(restingPanel(152)));
}

// Properties written after construction reach the elements at the next ShowMenu, except the
// title's colour, which only the constructor applies.
TEST_F(ActionSheetTest, PropertiesTakeEffectAtTheNextShowMenu) {
    // Each property gets a value different from its default, so the checks can tell a value
    // applied by ShowMenu from one left over from construction.
    addItems(1);
    sheet->setTitleMenuText(QStringLiteral("Movimento"));
    sheet->setTitleFontSize(19);
    sheet->setTitleFontColor(0xFFFF0000);
    sheet->setCancelMenuText(QStringLiteral("Fechar"));
    sheet->setCancelFontSize(21);
    sheet->setCancelFontColor(0xFF00AA00);
    sheet->setMenuColor(0xFF1C1C1E);
    sheet->setBackgroundOpacity(0.8);
    sheet->setTag(42);
    sheet->setTagString(QStringLiteral("livre"));

    // Nothing changes on writing.
    EXPECT_EQ(title()->text(), QStringLiteral("Escolha uma opção"));
    EXPECT_EQ(title()->font().pixelSize(), 15);
    EXPECT_EQ(cancelText()->text(), QStringLiteral("Cancelar"));
    EXPECT_EQ(cancelText()->font().pixelSize(), 17);
    EXPECT_EQ(textColor(cancelText()), 0xFF087AF7u);
    EXPECT_EQ(panel()->fillColor().rgba(), 0xFFFFFFFFu);
    EXPECT_EQ(cancelButton()->fillColor().rgba(), 0xFFFFFFFFu);
    // The sheet's own tag and tag string have no element to update, so they read back straight
    // away.
    EXPECT_EQ(sheet->Tag(), 42);
    EXPECT_EQ(sheet->TagString(), QStringLiteral("livre"));

    sheet->ShowMenu();
    EXPECT_EQ(title()->text(), QStringLiteral("Movimento"));
    EXPECT_EQ(title()->font().pixelSize(), 19);
    // Still the default grey even though red was set above.
    EXPECT_EQ(textColor(title()), 0xFF8B8B8Bu);
    EXPECT_EQ(cancelText()->text(), QStringLiteral("Fechar"));
    EXPECT_EQ(cancelText()->font().pixelSize(), 21);
    EXPECT_EQ(textColor(cancelText()), 0xFF00AA00u);
    EXPECT_EQ(panel()->fillColor().rgba(), 0xFF1C1C1Eu);
    EXPECT_EQ(cancelButton()->fillColor().rgba(), 0xFF1C1C1Eu);
    // Expects 0.8 as rounded to float, about 0.80000001. The difference from the double 0.8 is far
    // below the tolerance of waitForBackground, so either would match.
    EXPECT_TRUE(waitForBackground(static_cast<double>(0.8f)));
    EXPECT_TRUE(waitForPanel(restingPanel(96)));
}

// With opacity 0 the background is invisible to the eye but must still be a visible widget, since
// hidden widgets receive no mouse events and a tap outside the panel could not close the sheet.
TEST_F(ActionSheetTest, BackgroundOpacityExtremes) {
    struct Case {
        double opacity;
    };
    for (const Case c : {Case{1.0}, Case{0.0}}) {
        SCOPED_TRACE(c.opacity);
        sheet->setBackgroundOpacity(c.opacity);
        sheet->ShowMenu();
        // No items were added, so only the 40 high title row makes up the panel.
        ASSERT_TRUE(waitForPanel(restingPanel(40)));
        EXPECT_TRUE(waitForBackground(c.opacity));
        // Even undimmed, the background catches taps and closes the sheet.
        tapAt(sample.form.get(), QPoint(180, 100));
        EXPECT_FALSE(background()->isVisible());
        EXPECT_EQ(sample.buttonClicks, 0);
        ASSERT_TRUE(waitForPanelAway());
    }
}

// HideMenu must work before any ShowMenu and still bring the panel to its waiting place. A second
// ShowMenu must not carry on from the current position: panel and opacity jump back to their
// starting values and the animations run again.
TEST_F(ActionSheetTest, ShowMenuWhileShownStartsOverAndHideWhileHiddenIsHarmless) {
    sheet->HideMenu();
    EXPECT_FALSE(background()->isVisible());
    EXPECT_TRUE(waitForPanelAway());

    addItems(1);
    sheet->ShowMenu();
    ASSERT_TRUE(waitForPanel(restingPanel(96)));
    ASSERT_TRUE(waitForBackground(0.5));
    sheet->ShowMenu();
    // Read before any wait, while the restarted slide is still at its beginning.
    EXPECT_EQ(panel()->geometry().top(), kFormHeight + 100);
    EXPECT_DOUBLE_EQ(background()->opacity(), 0.0);
    EXPECT_TRUE(waitForPanel(restingPanel(96)));
    EXPECT_TRUE(waitForBackground(0.5));
}

// FinishFade is called directly, at moments chosen by the test, instead of waiting for the fade to
// end. While the sheet is shown it must leave the background alone; after HideMenu the background
// must end up hidden.
TEST_F(ActionSheetTest, FinishFadeHidesTheBackgroundOnlyWhenTheSheetIsHidden) {
    sheet->ShowMenu();
    sheet->FinishFade(nullptr);
    EXPECT_TRUE(background()->isVisible());
    sheet->HideMenu();
    sheet->FinishFade(background());
    EXPECT_FALSE(background()->isVisible());
}

// Runs the same taps before the first show and after a full show and hide, since the second case
// could leave an element behind that blocks the form.
TEST_F(ActionSheetTest, HiddenSheetLeavesTheFormUsable) {
    addItems(2);
    // With two items on show these points would fall on the background, on Cancel (580 to 629) and
    // on the panel (418 to 569), so each tests a different element for getting out of the way.
    const QPoint points[] = {QPoint(180, 320), QPoint(180, kFormHeight - 40),
                             QPoint(20, kFormHeight - 150)};
    auto allReachTheButton = [&] {
        for (const QPoint& point : points) {
            // Counts per tap, so a tap that is lost cannot be made up for by another that clicks
            // twice.
            const int clicks = sample.buttonClicks;
            tapAt(sample.form.get(), point);
            if (sample.buttonClicks != clicks + 1)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(allReachTheButton()) << "before the first ShowMenu";
    sheet->ShowMenu();
    ASSERT_TRUE(waitForPanel(restingPanel(152)));
    sheet->HideMenu();
    ASSERT_TRUE(waitForPanelAway());
    EXPECT_TRUE(allReachTheButton()) << "after ShowMenu and HideMenu";
}

// Qt stacks a new sibling above the older ones, so this button starts out on top of the sheet.
// ShowMenu has to bring the sheet to the front again, or the tap would click the button.
TEST_F(ActionSheetTest, SheetCoversControlsBuiltAfterIt) {
    auto* late = new QPushButton(QStringLiteral("Depois"), sample.form.get());
    late->setGeometry(0, 0, kFormWidth, kFormHeight);
    late->show();
    int lateClicks = 0;
    QObject::connect(late, &QPushButton::clicked, [&] { ++lateClicks; });
    sheet->ShowMenu();
    ASSERT_TRUE(waitForPanel(restingPanel(40)));
    tapAt(sample.form.get(), QPoint(180, 100));
    EXPECT_EQ(lateClicks, 0);
    EXPECT_FALSE(background()->isVisible());
}

// Resizes while the sheet is shown. On 480 by 800 the 96 high panel must move to top 800 - 70 - 96
// = 634 with width 460, without another ShowMenu.
TEST_F(ActionSheetTest, PanelFollowsTheFormSize) {
    addItems(1);
    sheet->ShowMenu();
    ASSERT_TRUE(waitForPanel(restingPanel(96)));
    sample.form->resize(480, 800);
    EXPECT_TRUE(waitForPanel(restingPanel(96, 480, 800)));
    EXPECT_EQ(background()->geometry(), QRect(0, 0, 480, 800));
    EXPECT_EQ(cancelButton()->geometry(), QRect(10, 800 - 60, 460, 50));
}

// Deletes the sheet right after ShowMenu, without waiting for the animations. Its elements hang in
// the form's widget tree, so the sheet has to remove them itself; the final tap shows that nothing
// still covers the button.
TEST_F(ActionSheetTest, DeletingTheSheetRemovesItsElements) {
    addItems(2);
    sheet->ShowMenu();
    delete sheet;
    // Avoids a dangling pointer. The form will not delete the sheet a second time, because a
    // QObject detaches from its parent when destroyed.
    sheet = nullptr;
    EXPECT_EQ(background(), nullptr);
    EXPECT_EQ(panel(), nullptr);
    EXPECT_EQ(element<TOverlayLayer>("lyt"), nullptr);
    tapOn(sample.button);
    EXPECT_EQ(sample.buttonClicks, 1);
}

TEST(ActionSheetLifetime, FormDestroyedWhileShownTakesTheSheetAlong) {
    // QPointer turns null when its object is destroyed. It is declared outside the block so that
    // it can still be checked after the form has gone.
    QPointer<TActionSheet> sheet;
    {
        SampleForm sample;
        sheet = new TActionSheet(sample.form.get());
        sheet->AddItem(QStringLiteral("1"), QStringLiteral("Um"), nullptr, 0xFF000000, 17);
        sheet->ShowMenu();
        QTest::qWait(50); // animations running when the form goes
    }
    EXPECT_TRUE(sheet.isNull());
    // Runs the event loop once more, so that a timer or queued call still aimed at the destroyed
    // sheet would surface within this test.
    QTest::qWait(50);
}

} // namespace
} // namespace tallyra::collector

namespace tallyra::collector {
namespace {

// Screens build their sheet in their constructor, before they are sized and shown.
TEST(ActionSheetLifetime, SheetBuiltBeforeTheFormIsSizedAndShown) {
    // The sheet is built while the form still has its default size, so geometry fixed in the
    // constructor would be wrong later. The elements must follow the resize for the final checks
    // to hold.
    QWidget form;
    auto* sheet = new TActionSheet(&form);
    sheet->AddItem(QStringLiteral("1"), QStringLiteral("Um"), nullptr, 0xFF000000, 17);
    form.resize(kFormWidth, kFormHeight);
    form.show();
    // ShowMenu comes only after the window is exposed, so the panel is measured on a form that is
    // really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    sheet->ShowMenu();
    auto* panel = form.findChild<TRectangle*>(QStringLiteral("rectMenu"));
    EXPECT_TRUE(waitUntil([&] { return panel->geometry() == restingPanel(96); }));
    EXPECT_EQ(form.findChild<TRectangle*>(QStringLiteral("rectFundo"))->geometry(), form.rect());
}

} // namespace
} // namespace tallyra::collector
