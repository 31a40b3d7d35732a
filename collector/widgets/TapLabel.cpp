#include "collector/widgets/TapLabel.h"

#include <QMouseEvent>
#include <QStyle>

namespace tallyra::collector {

TapLabel::TapLabel(QWidget* parent)
    : TapLabel(QString(), parent) {}

TapLabel::TapLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent) {
    setProperty("pressed", false);
    setCursor(Qt::PointingHandCursor);
}

void TapLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(event);
        return;
    }
    setPressed(true);
    event->accept();
}

void TapLabel::mouseMoveEvent(QMouseEvent* event) {
    // A finger that slides off the label cancels the tap, as on a button.
    if (m_pressed)
        setPressed(rect().contains(event->position().toPoint()));
    event->accept();
}

void TapLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QLabel::mouseReleaseEvent(event);
        return;
    }
    const bool tapped = m_pressed && rect().contains(event->position().toPoint());
    setPressed(false);
    event->accept();
    if (tapped)
        emit clicked();
}

void TapLabel::setPressed(bool pressed) {
    if (m_pressed == pressed)
        return;
    m_pressed = pressed;
    setProperty("pressed", pressed);
    // Property selectors in style sheets are only re-read on a new polish.
    style()->unpolish(this);
    style()->polish(this);
    update();
}

} // namespace tallyra::collector
