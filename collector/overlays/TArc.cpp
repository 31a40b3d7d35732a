/*
 * Each setter stores its value and calls update(), so several changes in a row can end in one
 * later paintEvent, which draws from the stored fields and the current size.
 */
#include "collector/overlays/TArc.h"

#include <QPainter>

#include <cmath>

namespace tallyra::collector {

TArc::TArc(QWidget* parent)
    : QWidget(parent) {
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void TArc::setStartAngle(double degrees) {
    m_startAngle = degrees;
    update();
}

void TArc::setEndAngle(double degrees) {
    m_endAngle = degrees;
    update();
}

void TArc::setStrokeColor(const QColor& color) {
    m_stroke = color;
    update();
}

void TArc::setStrokeThickness(double thickness) {
    m_thickness = thickness;
    update();
}

// The angle is not wrapped: 360 draws the same as 0, so a looping turn shows no jump.
void TArc::setRotationAngle(double degrees) {
    m_rotation = degrees;
    update();
}

void TArc::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2.0, height() / 2.0);
    // Moving the origin to the centre and back makes the turn pivot there instead of at the top
    // left corner.
    painter.translate(centre);
    painter.rotate(m_rotation);
    painter.translate(-centre);
    QPen pen(m_stroke, m_thickness);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Half the stroke falls outside the path, so the box shrinks by that much to avoid clipping:
    // 25 x 25 at thickness 2 leaves 23 x 23.
    const double half = m_thickness / 2.0;
    const QRectF bounds = QRectF(rect()).adjusted(half, half, -half, -half);
    // Qt counts angles anticlockwise in sixteenths of a degree; the arc runs clockwise.
    painter.drawArc(bounds, static_cast<int>(std::lround(-m_startAngle * 16.0)),
                    static_cast<int>(std::lround(-m_endAngle * 16.0)));
}

} // namespace tallyra::collector
