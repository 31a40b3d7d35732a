/*
 * Paints one rectangle from stored colours, thickness, radii and opacity, and swallows the pointer
 * events it receives. The drawing setters store a value and call update(), so several changes in a
 * row can be merged by Qt into one repaint, and paintEvent reads the fields afresh.
 */
#include "collector/overlays/TRectangle.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace tallyra::collector {

TRectangle::TRectangle(QWidget* parent)
    : QWidget(parent) {
    // Qt erases nothing before paintEvent, so the area outside rounded corners and below a
    // translucent fill shows what lies under the widget.
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

void TRectangle::setFillColor(const QColor& color) {
    m_fill = color;
    update();
}

void TRectangle::setStrokeColor(const QColor& color) {
    m_stroke = color;
    update();
}

void TRectangle::setStrokeThickness(double thickness) {
    m_strokeThickness = thickness;
    update();
}

void TRectangle::setCornerRadii(double xRadius, double yRadius) {
    m_xRadius = xRadius;
    m_yRadius = yRadius;
    update();
}

void TRectangle::setOpacity(double opacity) {
    // Clamped to 0..1: 1.4 is stored as 1.0.
    m_opacity = qBound(0.0, opacity, 1.0);
    update();
}

void TRectangle::setHitTest(bool hitTest) {
    setAttribute(Qt::WA_TransparentForMouseEvents, !hitTest);
}

void TRectangle::paintEvent(QPaintEvent*) {
    if (m_opacity <= 0.0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_opacity);
    QRectF area = rect();
    if (m_stroke.isValid()) {
        // The stroke is drawn inside the bounds, like the fill.
        const double half = m_strokeThickness / 2.0;
        // A pen is centred on its path. With thickness 4 on a 100x40 widget the path shrinks by 2
        // per side to 96x36, and the stroke covers the outer 4 pixels without being clipped.
        area.adjust(half, half, -half, -half);
        painter.setPen(QPen(m_stroke, m_strokeThickness));
    } else {
        painter.setPen(Qt::NoPen);
    }
    painter.setBrush(m_fill);
    if (m_xRadius > 0.0 || m_yRadius > 0.0)
        painter.drawRoundedRect(area, m_xRadius, m_yRadius);
    else
        painter.drawRect(area);
}

// A shape that takes taps keeps them: nothing below it is reached through it.
void TRectangle::mousePressEvent(QMouseEvent* event) {
    // QWidget's own handler would ignore the event, and Qt would then offer it to the parent.
    event->accept();
}

void TRectangle::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}

void TRectangle::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
}

void TRectangle::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
}

void TRectangle::wheelEvent(QWheelEvent* event) {
    event->accept();
}

} // namespace tallyra::collector
