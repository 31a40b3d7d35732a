/*
 * Paints the latest camera frame under a shade with an aiming rectangle cut out of it, or a text
 * on black while no frame is held. The setters store their value and ask for a repaint; paintEvent
 * then draws from that stored state, so several updates before a paint merge into one.
 */
#include "collector/camera/TCameraPreview.h"

#include <algorithm>

#include <QPainter>
#include <QPainterPath>

namespace tallyra::collector {

TCameraPreview::TCameraPreview(QWidget* parent)
    : QWidget(parent) {
    // Qt no longer erases the background before a paint, so paintEvent has to cover the whole
    // widget itself; its first fill does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TCameraPreview::setFrame(const QImage& frame) {
    m_frame = frame;
    update();
}

void TCameraPreview::clearFrame() {
    m_frame = QImage();
    update();
}

void TCameraPreview::setText(const QString& text) {
    m_text = text;
    update();
}

// For a 360 x 640 widget the width is min(295.2, 320) = 295.2 and the height min(183.0, 320) =
// 183.0. The left edge is then 32.4 and the top 228.5 - 25.6 = 202.9, slightly above the middle.
QRectF TCameraPreview::aimArea(const QSizeF& size) {
    const double width = std::min(size.width() * 0.82, 320.0);
    const double height = std::min(width * 0.62, size.height() * 0.5);
    return QRectF((size.width() - width) / 2, (size.height() - height) / 2 - size.height() * 0.04,
                  width, height);
}

void TCameraPreview::paintEvent(QPaintEvent* event) {
    Q_UNUSED(event);
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);

    if (m_frame.isNull()) {
        QFont font = painter.font();
        font.setPixelSize(15);
        painter.setFont(font);
        painter.setPen(QColor(0xDD, 0xDD, 0xDD));
        painter.drawText(rect().adjusted(24, 0, -24, 0), Qt::AlignCenter | Qt::TextWordWrap,
                         m_text);
        return;
    }

    // Fill the widget, keeping the picture's proportions: the overflow is cut evenly.
    const QSizeF scaled = QSizeF(m_frame.size()).scaled(size(), Qt::KeepAspectRatioByExpanding);
    // A 640 x 480 frame in a 360 x 640 widget scales to 853.3 x 640, so x starts at -246.7 and the
    // same width is lost on both sides.
    const QRectF target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2,
                        scaled.width(), scaled.height());
    painter.drawImage(target, m_frame);

    const QRectF aim = aimArea(size());
    QPainterPath shade;
    shade.addRect(rect());
    // Under the path's default odd-even rule the area inside both shapes stays unfilled, which
    // leaves the aiming rectangle clear.
    shade.addRoundedRect(aim, 12, 12);
    painter.fillPath(shade, QColor(0, 0, 0, 120));

    // Corner marks of the aiming frame.
    QPen corner(Qt::white, 4);
    corner.setCapStyle(Qt::RoundCap);
    painter.setPen(corner);
    const double arm = 26;
    const QPointF corners[4] = {aim.topLeft(), aim.topRight(), aim.bottomRight(), aim.bottomLeft()};
    // Signs that lead from each corner into the rectangle, in the same order as corners.
    const QPointF directions[4] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    for (int i = 0; i < 4; ++i) {
        const QPointF c = corners[i];
        const QPointF d = directions[i];
        painter.drawLine(c, c + QPointF(d.x() * arm, 0));
        painter.drawLine(c, c + QPointF(0, d.y() * arm));
    }
    QPen line(QColor(0xF2, 0x3B, 0x3B, 210), 2);
    painter.setPen(line);
    painter.drawLine(QPointF(aim.left() + 14, aim.center().y()),
                     QPointF(aim.right() - 14, aim.center().y()));
}

} // namespace tallyra::collector
