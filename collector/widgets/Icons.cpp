/*
 * Draws line icons from code, so they stay sharp at any size. Each icon function puts its strokes,
 * laid out on a 24 x 24 grid, into a StrokeIconEngine held by a QIcon. When Qt asks for the icon
 * at some size, mode and scale, paint() maps the grid onto the rectangle and runs the strokes.
 * iconButton() makes the square tool button that can carry such an icon.
 */
#include "collector/widgets/Icons.h"

#include <functional>
#include <utility>

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QToolButton>

namespace tallyra::collector::icons {

namespace {

using Drawing = std::function<void(QPainter&)>;

// Paints a drawing made on a 24 x 24 grid into whatever rectangle the icon is asked for,
// keeping the aspect and centring it. Disabled icons are drawn faded.
class StrokeIconEngine final : public QIconEngine {
public:
    explicit StrokeIconEngine(Drawing drawing)
        : m_drawing(std::move(drawing)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        const qreal side = qMin(rect.width(), rect.height());
        // The transform, opacity and pen set below must not leak into the caller's painting, hence
        // the save and restore.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The move comes before the scaling because the offset is in the rectangle's units. A 72 x
        // 48 rectangle gives side 48, an offset of 12 to the right and a scale of 2.
        painter->translate(rect.x() + (rect.width() - side) / 2.0,
                           rect.y() + (rect.height() - side) / 2.0);
        painter->scale(side / 24.0, side / 24.0);
        // Multiplied rather than set, so a caller's own fading is kept: 0.5 becomes 0.2.
        if (mode == QIcon::Disabled)
            painter->setOpacity(painter->opacity() * 0.4);
        m_drawing(*painter);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override {
        // Size 24 x 24 at scale 2 gives 48 x 48 pixels; with the pixel ratio set, painting still
        // uses 24 x 24 units.
        QPixmap pixmap(size * scale);
        pixmap.setDevicePixelRatio(scale);
        // A new pixmap's content is undefined until it is filled.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    // The copy has its own drawing and belongs to the caller.
    QIconEngine* clone() const override { return new StrokeIconEngine(m_drawing); }

private:
    Drawing m_drawing;
};

// The QIcon takes ownership of the engine, so nothing here deletes it.
QIcon makeIcon(Drawing drawing) {
    return QIcon(new StrokeIconEngine(std::move(drawing)));
}

QPen strokePen(const QColor& color, qreal width = 2.0) {
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

} // namespace

QIcon backArrow(const QColor& color) {
    // The colour is captured by value because the drawing runs after this function has returned,
    // when the reference may no longer be valid.
    return makeIcon([color](QPainter& p) {
        p.setPen(strokePen(color));
        p.drawLine(QPointF(19, 12), QPointF(5, 12));
        QPainterPath head;
        head.moveTo(11, 6);
        head.lineTo(5, 12);
        head.lineTo(11, 18);
        p.drawPath(head);
    });
}

QIcon check(const QColor& color) {
    return makeIcon([color](QPainter& p) {
        p.setPen(strokePen(color, 2.2));
        QPainterPath mark;
        mark.moveTo(4.5, 12.5);
        mark.lineTo(9.5, 17.5);
        mark.lineTo(19.5, 6.5);
        p.drawPath(mark);
    });
}

QIcon backspace(const QColor& color) {
    return makeIcon([color](QPainter& p) {
        p.setPen(strokePen(color, 1.6));
        QPainterPath body;
        body.moveTo(8.5, 5.5);
        body.lineTo(20, 5.5);
        // The two curves round the right-hand corners, with the corner point itself as control
        // point.
        body.quadTo(21.5, 5.5, 21.5, 7);
        body.lineTo(21.5, 17);
        body.quadTo(21.5, 18.5, 20, 18.5);
        body.lineTo(8.5, 18.5);
        body.lineTo(2.5, 12);
        // Draws the upper slanted edge, from the tip at (2.5, 12) back to the start at (8.5, 5.5).
        body.closeSubpath();
        p.drawPath(body);
        p.drawLine(QPointF(11.5, 9), QPointF(17.5, 15));
        p.drawLine(QPointF(17.5, 9), QPointF(11.5, 15));
    });
}

QIcon plus(const QColor& color) {
    return makeIcon([color](QPainter& p) {
        p.setPen(strokePen(color));
        p.drawLine(QPointF(12, 5), QPointF(12, 19));
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
    });
}

QIcon minus(const QColor& color) {
    return makeIcon([color](QPainter& p) {
        p.setPen(strokePen(color));
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
    });
}

QIcon chevronRight(const QColor& color) {
    return makeIcon([color](QPainter& p) {
        p.setPen(strokePen(color));
        QPainterPath chevron;
        chevron.moveTo(9.5, 6);
        chevron.lineTo(15.5, 12);
        chevron.lineTo(9.5, 18);
        p.drawPath(chevron);
    });
}

// `iconSide` sizes the drawing and `side` the area that takes the tap, so a small icon can have a
// larger target. The button belongs to `parent`, or to the caller when that is null.
QToolButton* iconButton(const QString& name, const QIcon& icon, int iconSide, int side,
                        const QString& accessibleName, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(icon);
    button->setIconSize(QSize(iconSide, iconSide));
    button->setFixedSize(side, side);
    // A tap leaves the focus where it was, for instance in a field being typed into.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setAccessibleName(accessibleName);
    button->setToolTip(accessibleName);
    return button;
}

} // namespace tallyra::collector::icons
