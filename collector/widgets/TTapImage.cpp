/*
 * Draws a picture through a function the caller supplies and turns a left press and release inside
 * the widget into `clicked`. A press sets m_pressed, a move may clear it and the release consumes
 * it; painting reads the same flag to dim the picture. setTappable decides whether the mouse
 * reaches the widget at all.
 */
#include "collector/widgets/TTapImage.h"

#include <utility>

#include <QMouseEvent>
#include <QPainter>

namespace tallyra::collector {

TTapImage::TTapImage(QWidget* parent)
    : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);
}

void TTapImage::setPicture(Picture picture) {
    m_picture = std::move(picture);
    update();
}

void TTapImage::setTappable(bool tappable) {
    m_tappable = tappable;
    // With this attribute set Qt sends mouse events to whatever lies beneath, so a picture that is
    // not tappable does not swallow taps.
    setAttribute(Qt::WA_TransparentForMouseEvents, !tappable);
    setCursor(tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TTapImage::paintEvent(QPaintEvent* event) {
    Q_UNUSED(event);
    if (!m_picture)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_pressed)
        painter.setOpacity(0.5);
    m_picture(painter, QRectF(rect()));
}

void TTapImage::mousePressEvent(QMouseEvent* event) {
    if (m_tappable && event->button() == Qt::LeftButton) {
        setPressed(true);
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void TTapImage::mouseMoveEvent(QMouseEvent* event) {
    // Sliding off cancels for good: m_pressed turns false, and moving back in no longer passes
    // this test.
    if (m_pressed)
        setPressed(rect().contains(event->position().toPoint()));
    QWidget::mouseMoveEvent(event);
}

void TTapImage::mouseReleaseEvent(QMouseEvent* event) {
    // Kept before setPressed clears the flag; read afterwards it would always be false and no tap
    // would count.
    const bool wasPressed = m_pressed;
    setPressed(false);
    if (m_tappable && wasPressed && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint())) {
        event->accept();
        emit clicked();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void TTapImage::setPressed(bool pressed) {
    if (m_pressed == pressed)
        return;
    m_pressed = pressed;
    update();
}

} // namespace tallyra::collector
