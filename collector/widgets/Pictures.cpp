#include "collector/widgets/Pictures.h"

#include <algorithm>

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace tallyra::collector::pictures {

namespace {

// The largest square centred in area, scaled so that a 24-unit grid maps onto it.
QRectF square(const QRectF& area) {
    const double side = std::min(area.width(), area.height());
    return QRectF(area.center().x() - side / 2, area.center().y() - side / 2, side, side);
}

QPen strokePen(const QColor& color, double width) {
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

} // namespace

void backChevron(QPainter& painter, const QRectF& area, const QColor& color) {
    const QRectF box = square(area);
    const double u = box.width() / 24.0;
    painter.save();
    painter.setPen(strokePen(color, 2.4 * u));
    painter.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(box.left() + 15 * u, box.top() + 5 * u);
    path.lineTo(box.left() + 8 * u, box.top() + 12 * u);
    path.lineTo(box.left() + 15 * u, box.top() + 19 * u);
    painter.drawPath(path);
    painter.restore();
}

void modeToggle(QPainter& painter, const QRectF& area) {
    const QRectF box = square(area).adjusted(1, 1, -1, -1);
    const double u = box.width() / 24.0;
    painter.save();
    painter.setPen(strokePen(QColor(0xFF, 0xC8, 0x2E), 2.0 * u));
    painter.setBrush(QColor(0xFF, 0xC8, 0x2E, 40));
    painter.drawRoundedRect(box.adjusted(u, u, -u, -u), 5 * u, 5 * u);

    painter.setPen(strokePen(QColor(0xE5, 0x39, 0x35), 2.2 * u));
    painter.setBrush(Qt::NoBrush);
    QPainterPath arrow;
    arrow.moveTo(box.left() + 17.5 * u, box.top() + 12 * u);
    arrow.lineTo(box.left() + 6.5 * u, box.top() + 12 * u);
    arrow.moveTo(box.left() + 11 * u, box.top() + 7.5 * u);
    arrow.lineTo(box.left() + 6.5 * u, box.top() + 12 * u);
    arrow.lineTo(box.left() + 11 * u, box.top() + 16.5 * u);
    painter.drawPath(arrow);
    painter.restore();
}

void magnifier(QPainter& painter, const QRectF& area, const QColor& color) {
    const QRectF box = square(area);
    const double u = box.width() / 24.0;
    painter.save();
    painter.setPen(strokePen(color, 2.4 * u));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(box.left() + 10.5 * u, box.top() + 10.5 * u), 6.5 * u, 6.5 * u);
    painter.setPen(strokePen(color, 3.0 * u));
    painter.drawLine(QPointF(box.left() + 15.5 * u, box.top() + 15.5 * u),
                     QPointF(box.left() + 20.5 * u, box.top() + 20.5 * u));
    painter.restore();
}

void camera(QPainter& painter, const QRectF& area, const QColor& color) {
    const QRectF box = square(area);
    const double u = box.width() / 24.0;
    painter.save();
    painter.setPen(strokePen(color, 2.0 * u));
    painter.setBrush(Qt::NoBrush);
    QPainterPath body;
    body.moveTo(box.left() + 3 * u, box.top() + 8 * u);
    body.lineTo(box.left() + 7.5 * u, box.top() + 8 * u);
    body.lineTo(box.left() + 9 * u, box.top() + 5.5 * u);
    body.lineTo(box.left() + 15 * u, box.top() + 5.5 * u);
    body.lineTo(box.left() + 16.5 * u, box.top() + 8 * u);
    body.lineTo(box.left() + 21 * u, box.top() + 8 * u);
    body.lineTo(box.left() + 21 * u, box.top() + 19 * u);
    body.lineTo(box.left() + 3 * u, box.top() + 19 * u);
    body.closeSubpath();
    painter.drawPath(body);
    painter.drawEllipse(QPointF(box.left() + 12 * u, box.top() + 13 * u), 3.6 * u, 3.6 * u);
    painter.restore();
}

void emptyBox(QPainter& painter, const QRectF& area) {
    const QRectF box = square(area);
    const double u = box.width() / 100.0;
    const QColor line(0xB4, 0xB4, 0xB4);
    const QColor fill(0xF2, 0xF2, 0xF2);
    const QColor shade(0xE4, 0xE4, 0xE4);
    painter.save();
    painter.setPen(strokePen(line, 1.6 * u));

    const auto at = [&](double x, double y) {
        return QPointF(box.left() + x * u, box.top() + y * u);
    };
    // The inside back of the open box, then its front, then the two open flaps.
    painter.setBrush(shade);
    painter.drawPolygon(QPolygonF({at(26, 34), at(74, 34), at(74, 46), at(26, 46)}));
    painter.setBrush(fill);
    painter.drawPolygon(QPolygonF({at(26, 46), at(74, 46), at(74, 70), at(26, 70)}));
    painter.drawPolygon(QPolygonF({at(26, 34), at(14, 44), at(18, 52), at(26, 46)}));
    painter.drawPolygon(QPolygonF({at(74, 34), at(86, 44), at(82, 52), at(74, 46)}));

    // A tape strip on the front.
    painter.setPen(strokePen(line, 1.2 * u));
    painter.drawLine(at(42, 52), at(58, 52));

    // The caption takes the largest size up to 6 % of the picture that fits its width.
    const QString text = QStringLiteral("Nenhum produto encontrado");
    QFont caption;
    caption.setWeight(QFont::DemiBold);
    int pixelSize = std::max(9, static_cast<int>(6 * u));
    for (; pixelSize > 8; --pixelSize) {
        caption.setPixelSize(pixelSize);
        if (QFontMetricsF(caption).horizontalAdvance(text) <= box.width() * 0.92)
            break;
    }
    painter.setFont(caption);
    painter.setPen(QColor(0x9A, 0x9A, 0x9A));
    painter.drawText(QRectF(box.left(), box.top() + 76 * u, box.width(), 14 * u),
                     Qt::AlignHCenter | Qt::AlignTop, text);
    painter.restore();
}

} // namespace tallyra::collector::pictures
