/*
 * Setters store a value and request a repaint, paintEvent draws one band from those values, and
 * the mouse handlers end presses and releases here.
 */
#include "collector/overlays/TLine.h"

#include <QMouseEvent>
#include <QPainter>

namespace tallyra::collector {

TLine::TLine(QWidget* parent)
    : QWidget(parent) {
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

void TLine::setStrokeColor(const QColor& color) {
    m_stroke = color;
    update();
}

void TLine::setStrokeThickness(double thickness) {
    m_thickness = thickness;
    update();
}

void TLine::setOpacity(double opacity) {
    m_opacity = qBound(0.0, opacity, 1.0);
    update();
}

void TLine::paintEvent(QPaintEvent*) {
    if (m_opacity <= 0.0)
        return;
    QPainter painter(this);
    painter.setOpacity(m_opacity);
    // A filled band rather than a stroked path keeps a 1-high line exactly one pixel high.
    const double top = (height() - m_thickness) / 2.0;
    // At height 5 and thickness 1 the band starts at 2, leaving 2 above and below.
    painter.fillRect(QRectF(0.0, top, width(), m_thickness), m_stroke);
}

// An accepted press is not passed on to the parent widget, as an ignored one would be.
void TLine::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

void TLine::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}

} // namespace tallyra::collector
