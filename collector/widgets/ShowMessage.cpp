#include "collector/widgets/ShowMessage.h"
#include "collector/widgets/Marca.h"

#include <algorithm>

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>

namespace tallyra::collector {

namespace {

// Room left around the box inside the screen it covers.
constexpr int kSideMargin = 16;
constexpr int kTopMargin = 24;
// A short text still gets a box of a comfortable width.
constexpr int kMinimumTextWidth = 240;

// Qt sizes a message box for a desktop monitor: up to half its width, the text on one line while
// it fits there, and it sizes the box again whenever its layout changes. Over a phone-sized
// screen that cut the text at the box's edge. So the text is shown by a label of our own, in a
// scroll area where Qt's label stood: it wraps at the width of the screen the box covers, the
// box grows in height, and a text taller than that screen scrolls. Qt's label stays, hidden,
// holding the text that text() answers.
class TMessageBox final : public QMessageBox {
public:
    TMessageBox(QWidget* parent, const QString& text)
        : QMessageBox(parent)
        , m_text(new QLabel(text))
        , m_area(new QScrollArea(this)) {
        setText(text);
        setTextFormat(Qt::PlainText);
        m_text->setObjectName(QStringLiteral("lblMensagem"));
        m_text->setTextFormat(Qt::PlainText);
        m_text->setWordWrap(true);
        m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_area->setObjectName(QStringLiteral("rolagemMensagem"));
        m_area->setFrameShape(QFrame::NoFrame);
        m_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_area->setWidgetResizable(true);
        m_area->setWidget(m_text); // the area owns the label
    }

protected:
    bool event(QEvent* event) override {
        const bool handled = QMessageBox::event(event);
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::LayoutRequest:
        case QEvent::StyleChange:
        case QEvent::FontChange:
            fitToScreen();
            break;
        default:
            break;
        }
        return handled;
    }

private:
    // Qt builds the box's layout anew when its icon or buttons are set, so the text's place in
    // it is taken when the box is about to be sized.
    void placeText() {
        auto* grid = qobject_cast<QGridLayout*>(layout());
        auto* qtLabel = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        if (!grid || !qtLabel || grid->indexOf(m_area) >= 0)
            return;
        const int index = grid->indexOf(qtLabel);
        if (index < 0)
            return;
        int row = 0, column = 0, rowSpan = 1, columnSpan = 1;
        grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
        qtLabel->hide();
        grid->addWidget(m_area, row, column, rowSpan, columnSpan);
    }

    QWidget* covered() const { return parentWidget() ? parentWidget()->window() : nullptr; }

    QSize room() const {
        const QSize available = covered() ? covered()->size() : screen()->availableSize();
        return {std::max(available.width() - 2 * kSideMargin, 160),
                std::max(available.height() - 2 * kTopMargin, 160)};
    }

    // Sizes only: nothing here changes the label, so no layout request follows from it.
    void fitToScreen() {
        if (!layout() || !isVisible())
            return;
        placeText();
        layout()->activate();
        const QSize limit = room();
        // What the box needs around the text: buttons, margins and the empty icon column.
        const int besideText = width() - m_area->width();
        const int aroundText = height() - m_area->height();

        m_text->ensurePolished();
        const int textWidth =
            std::min(std::max(oneLineWidth(), kMinimumTextWidth), limit.width() - besideText);
        int textHeight = m_text->heightForWidth(textWidth);
        const bool scrolls = aroundText + textHeight > limit.height();
        if (scrolls)
            textHeight = limit.height() - aroundText;
        m_area->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAsNeeded
                                                   : Qt::ScrollBarAlwaysOff);
        setFixedSize(textWidth + besideText, textHeight + aroundText);
        if (const QWidget* screenCovered = covered())
            move(screenCovered->geometry().center() - rect().center());
    }

    // The narrowest width at which the label keeps its text on one line, as the label itself
    // measures it (its font and padding from the style sheet included).
    int oneLineWidth() const {
        constexpr int kWide = 1 << 20;
        const int oneLineHeight = m_text->heightForWidth(kWide);
        int narrow = 1, wide = kWide;
        while (narrow < wide) {
            const int middle = narrow + (wide - narrow) / 2;
            if (m_text->heightForWidth(middle) <= oneLineHeight)
                wide = middle;
            else
                narrow = middle + 1;
        }
        return wide;
    }

    QLabel* m_text;
    QScrollArea* m_area;
};

} // namespace

void ShowMessage(QWidget* parent, const QString& text) {
    auto* box = new TMessageBox(parent, text); // owned by parent until it deletes itself on close
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::NoIcon);
    box->setWindowTitle(QStringLiteral("Tallyra"));
    box->setStandardButtons(QMessageBox::Ok);
    box->setStyleSheet(marca::estilo(QStringLiteral(
        "QMessageBox { background: #FFFFFF; border: 1px solid #DADDE2; }"
        "QMessageBox QLabel { color: #323232; font-size: 16px; padding: 8px 4px; }"
        "QMessageBox QScrollArea, QMessageBox QScrollArea > QWidget > QWidget"
        " { background: #FFFFFF; }"
        "QMessageBox QPushButton { color: @marca; background: transparent; border: none;"
        " font-size: 15px; font-weight: 600; padding: 8px 18px; min-width: 64px; }"
        "QMessageBox QPushButton:pressed { background: #E6ECF6; border-radius: 4px; }")));
    box->open();
}

} // namespace tallyra::collector
