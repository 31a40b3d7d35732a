// The Back key helper on a real widget: the press is taken, the release acts, other keys pass.
#include "collector/widgets/TBackKey.h"

#include <gtest/gtest.h>

#include <vector>

#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

using tallyra::collector::TBackKey;

namespace {

// A screen that logs the keys it sees itself, with a text input that keeps every key.
class Screen : public QWidget {
public:
    Screen() {
        auto* column = new QVBoxLayout(this);
        input = new QLineEdit(this);
        column->addWidget(input);
    }

    QLineEdit* input = nullptr;
    std::vector<int> pressed;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        pressed.push_back(event->key());
        QWidget::keyPressEvent(event);
    }
};

TEST(BackKey, ThePressIsTakenAndTheReleaseActsOnTheScreenAndOnAWatchedInput) {
    Screen screen;
    int releases = 0;
    auto* back = new TBackKey(&screen, [&](QKeyEvent* event) {
        EXPECT_EQ(event->type(), QEvent::KeyRelease);
        ++releases;
    });
    back->watch(screen.input);
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));

    QTest::keyPress(&screen, Qt::Key_Back);
    EXPECT_EQ(releases, 0);
    EXPECT_TRUE(screen.pressed.empty()) << "the screen never sees the press";
    QTest::keyRelease(&screen, Qt::Key_Back);
    EXPECT_EQ(releases, 1);

    screen.input->setFocus();
    QTest::keyClick(screen.input, Qt::Key_Back);
    EXPECT_EQ(releases, 2);

    // Other keys go their usual way.
    QTest::keyClick(&screen, Qt::Key_Escape);
    QTest::keyClicks(screen.input, QStringLiteral("ab"));
    EXPECT_EQ(releases, 2);
    EXPECT_EQ(screen.pressed, std::vector<int>{Qt::Key_Escape});
    EXPECT_EQ(screen.input->text(), QStringLiteral("ab"));
}

} // namespace
