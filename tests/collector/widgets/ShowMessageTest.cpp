#include "collector/widgets/ShowMessage.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <QScrollArea>
#include <QTest>
#include <QWidget>

namespace {

using tallyra::collector::ShowMessage;

const QSize kPhone(360, 640);

QMessageBox* shownBox(QWidget& screen, const QString& text) {
    ShowMessage(&screen, text);
    auto* box = screen.findChild<QMessageBox*>();
    if (box)
        EXPECT_TRUE(QTest::qWaitForWindowExposed(box));
    return box;
}

// Whether every line of the text can be seen, directly or by scrolling: the label is as wide as
// its text needs (or wraps within its width) and as tall as the wrapped text, and it lies within
// the box (or within the viewport of the box's scroll area).
void expectWholeText(QMessageBox& box, bool scrolls) {
    const QLabel* label = nullptr;
    for (const QLabel* candidate : box.findChildren<QLabel*>())
        if (candidate->isVisible() && candidate->text() == box.text())
            label = candidate;
    ASSERT_NE(label, nullptr) << "the text is not shown";
    EXPECT_TRUE(label->wordWrap() || label->sizeHint().width() <= label->width())
        << "one line of " << label->sizeHint().width() << " px in " << label->width() << " px";
    if (label->wordWrap())
        EXPECT_GE(label->height(), label->heightForWidth(label->width()));
    // Seen through the scroll area's viewport when the text must scroll; within the box else.
    const QWidget* frame = &box;
    if (auto* area = box.findChild<QScrollArea*>(); area && scrolls)
        frame = area->viewport();
    const QRect inFrame(label->mapTo(frame, QPoint(0, 0)), QSize(label->width(), 1));
    EXPECT_TRUE(frame->rect().contains(inFrame)) << "the text runs past the right edge";
    if (!scrolls) {
        const QPoint bottom = label->mapTo(frame, QPoint(0, label->height()));
        EXPECT_LE(bottom.y(), frame->height()) << "the text runs past the bottom edge";
        const QWidget* viewport = label->parentWidget();
        EXPECT_LE(label->height(), viewport->height()) << "a text that fits is scrolled";
    }
}

TEST(ShowMessage, ALongTextIsWrappedWithinThePhoneAndShownWhole) {
    const struct {
        QString text;
        bool scrolls;
    } cases[] = {
        {QStringLiteral("Erro ao listar produto: o servidor não respondeu em 15 segundos "
                        "(192.168.0.10:8182). Pode salvar de novo: a mesma alteração não será "
                        "lançada duas vezes."),
         false},
        {QStringLiteral("Produto Atualizado!"), false},
        {QStringLiteral("Uma linha muito longa de texto sem fim que continua. ").repeated(60),
         true},
    };
    for (const auto& [text, scrolls] : cases) {
        SCOPED_TRACE(text.left(40).toStdString());
        QWidget screen;
        screen.resize(kPhone);
        screen.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
        QMessageBox* box = shownBox(screen, text);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), text);
        EXPECT_LE(box->width(), kPhone.width());
        EXPECT_LE(box->height(), kPhone.height());
        expectWholeText(*box, scrolls);
        if (qEnvironmentVariableIsSet("TALLYRA_SHOTS"))
            box->grab().save(qEnvironmentVariable("TALLYRA_SHOTS") + "/message-" +
                             QString::number(text.size()) + ".png");
        box->done(QMessageBox::Ok);
    }
}

} // namespace
