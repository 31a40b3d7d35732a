/*
 * Draws the small pictures of the interface with QPainter and wraps the single-colour ones as
 * icons and buttons. A picture function lays a Grid over its area and strokes in grid units,
 * saving the painter's state first and restoring it last so that the caller's pen, brush and font
 * survive. An icon holds a function pointer and a colour in a PictureIconEngine, which calls the
 * function again for each paint or pixmap request. The toggle and the empty box carry fixed
 * colours, so their signatures do not fit the icon path.
 */
#include "collector/widgets/Pictures.h"

#include <algorithm>
#include <functional>
#include <utility>

#include <QFont>
#include <QFontMetricsF>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <QToolButton>

namespace tallyra::collector::pictures {

namespace {

// The largest square centred in area.
QRectF square(const QRectF& area) {
    // A 100 x 40 area at the origin gives a side of 40 and a square from x 30 to 70.
    const double side = std::min(area.width(), area.height());
    return QRectF(area.center().x() - side / 2, area.center().y() - side / 2, side, side);
}

// A square box divided into `units` steps each way: the coordinates the pictures are laid out
// in.
class Grid {
public:
    // The unit comes from the width alone, so the box must already be square. With a box 48 wide
    // starting at x 10 and 24 units, one unit is 2 and at(5, 12) has x 10 + 5 * 2 = 20.
    Grid(const QRectF& box, double units)
        : m_box(box)
        , m_unit(box.width() / units) {}

    QPointF at(double x, double y) const {
        return QPointF(m_box.left() + x * m_unit, m_box.top() + y * m_unit);
    }
    double operator()(double units) const { return units * m_unit; }
    const QRectF& box() const { return m_box; }

private:
    QRectF m_box;
    double m_unit;
};

// Every stroke of the kit: round ends and round corners.
QPen strokePen(const QColor& color, double width) {
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Lines only: the pen of a picture, no fill.
void startStrokes(QPainter& painter, const QColor& color, double width) {
    // Clearing the brush matters because drawPath fills even an open path, which would turn a
    // chevron into a solid triangle.
    painter.setPen(strokePen(color, width));
    painter.setBrush(Qt::NoBrush);
}

// Paints a picture into whatever rectangle the icon is asked for: the painter is scaled so that
// the picture's 24 x 24 grid fills the largest square centred in it. Disabled icons are drawn
// faded.
class PictureIconEngine final : public QIconEngine {
public:
    PictureIconEngine(Picture picture, const QColor& color)
        : m_picture(picture)
        , m_color(color) {}

    // The translation comes before the scaling so that the offset counts in unscaled units. For a
    // 48 x 32 rectangle the side is 32: the origin moves 8 to the right, and the scale of 32 / 24
    // makes 24 units fill 32. The picture itself is handed a 24 x 24 area, where its grid unit is
    // 1.
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        const qreal side = qMin(rect.width(), rect.height());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->translate(rect.x() + (rect.width() - side) / 2.0,
                           rect.y() + (rect.height() - side) / 2.0);
        painter->scale(side / 24.0, side / 24.0);
        // Multiplying keeps any opacity the painter already had: 0.5 becomes 0.2.
        if (mode == QIcon::Disabled)
            painter->setOpacity(painter->opacity() * 0.4);
        m_picture(*painter, QRectF(0, 0, 24, 24), m_color);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // The size counts in logical pixels: 24 x 24 at scale 2 allocates 48 x 48 real pixels, and the
    // device pixel ratio lets paint() still work in 24 x 24 coordinates. The transparent fill is
    // needed because a new QPixmap starts with undefined contents.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override {
        QPixmap pixmap(size * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    QIconEngine* clone() const override { return new PictureIconEngine(m_picture, m_color); }

private:
    Picture m_picture;
    QColor m_color;
};

} // namespace

void backArrow(QPainter& painter, const QRectF& area, const QColor& color) {
    const Grid g(square(area), 24);
    painter.save();
    startStrokes(painter, color, g(2.0));
    painter.drawLine(g.at(19, 12), g.at(5, 12));
    QPainterPath head;
    head.moveTo(g.at(11, 6));
    head.lineTo(g.at(5, 12));
    head.lineTo(g.at(11, 18));
    painter.drawPath(head);
    painter.restore();
}

void check(QPainter& painter, const QRectF& area, const QColor& color) {
    const Grid g(square(area), 24);
    painter.save();
    startStrokes(painter, color, g(2.2));
    QPainterPath mark;
    mark.moveTo(g.at(4.5, 12.5));
    mark.lineTo(g.at(9.5, 17.5));
    mark.lineTo(g.at(19.5, 6.5));
    painter.drawPath(mark);
    painter.restore();
}

void openLock(QPainter& painter, const QRectF& area, const QColor& color) {
    const Grid g(square(area), 24);
    painter.save();
    startStrokes(painter, color, g(2.0));
    painter.drawRoundedRect(QRectF(g.at(4.5, 11), g.at(19.5, 21)), g(1.5), g(1.5));
    // The shackle rises from the body's right and stands open on the left.
    QPainterPath shackle;
    shackle.moveTo(g.at(16, 11));
    shackle.lineTo(g.at(16, 7));
    // Angles run counter-clockwise from the right, so the arc goes from (16, 7) over the top at
    // (11, 2) to (6, 7). The next line stops at y 8.5, short of the body's top at 11, which leaves
    // the shackle open.
    shackle.arcTo(QRectF(g.at(6, 2), g.at(16, 12)), 0, 180);
    shackle.lineTo(g.at(6, 8.5));
    painter.drawPath(shackle);
    painter.drawLine(g.at(12, 15), g.at(12, 17));
    painter.restore();
}

void chevronRight(QPainter& painter, const QRectF& area, const QColor& color) {
    const Grid g(square(area), 24);
    painter.save();
    startStrokes(painter, color, g(2.0));
    QPainterPath chevron;
    chevron.moveTo(g.at(9.5, 6));
    chevron.lineTo(g.at(15.5, 12));
    chevron.lineTo(g.at(9.5, 18));
    painter.drawPath(chevron);
    painter.restore();
}

void backChevron(QPainter& painter, const QRectF& area, const QColor& color) {
    const Grid g(square(area), 24);
    painter.save();
    startStrokes(painter, color, g(2.4));
    QPainterPath path;
    path.moveTo(g.at(15, 5));
    path.lineTo(g.at(8, 12));
    path.lineTo(g.at(15, 19));
    painter.drawPath(path);
    painter.restore();
}

void plus(QPainter& painter, const QRectF& area, const QColor& color) {
    const Grid g(square(area), 24);
    painter.save();
    startStrokes(painter, color, g(2.0));
    painter.drawLine(g.at(12, 5), g.at(12, 19));
    painter.drawLine(g.at(5, 12), g.at(19, 12));
    painter.restore();
}

void minus(QPainter& painter, const QRectF& area, const QColor& color) {
    const Grid g(square(area), 24);
    painter.save();
    startStrokes(painter, color, g(2.0));
    painter.drawLine(g.at(5, 12), g.at(19, 12));
    painter.restore();
}

void backspace(QPainter& painter, const QRectF& area, const QColor& color) {
    const Grid g(square(area), 24);
    painter.save();
    startStrokes(painter, color, g(1.6));
    QPainterPath body;
    body.moveTo(g.at(8.5, 5.5));
    body.lineTo(g.at(20, 5.5));
    // The corner point itself is the control point, which rounds the two right corners; the left
    // side runs to a point at (2.5, 12).
    body.quadTo(g.at(21.5, 5.5), g.at(21.5, 7));
    body.lineTo(g.at(21.5, 17));
    body.quadTo(g.at(21.5, 18.5), g.at(20, 18.5));
    body.lineTo(g.at(8.5, 18.5));
    body.lineTo(g.at(2.5, 12));
    body.closeSubpath();
    painter.drawPath(body);
    painter.drawLine(g.at(11.5, 9), g.at(17.5, 15));
    painter.drawLine(g.at(17.5, 9), g.at(11.5, 15));
    painter.restore();
}

void magnifier(QPainter& painter, const QRectF& area, const QColor& color) {
    const Grid g(square(area), 24);
    painter.save();
    startStrokes(painter, color, g(2.4));
    painter.drawEllipse(g.at(10.5, 10.5), g(6.5), g(6.5));
    // The handle starts 5 units right and down from the centre, about 7.07 away. That is inside
    // the ring's stroke, which covers radii 5.3 to 7.7, so the two join without a gap.
    painter.setPen(strokePen(color, g(3.0)));
    painter.drawLine(g.at(15.5, 15.5), g.at(20.5, 20.5));
    painter.restore();
}

void menuLines(QPainter& painter, const QRectF& area, const QColor& color) {
    const Grid g(square(area), 24);
    painter.save();
    startStrokes(painter, color, g(2.2));
    for (const double y : {6.5, 12.0, 17.5})
        painter.drawLine(g.at(4, y), g.at(20, y));
    painter.restore();
}

void camera(QPainter& painter, const QRectF& area, const QColor& color) {
    const Grid g(square(area), 24);
    painter.save();
    startStrokes(painter, color, g(2.0));
    QPainterPath body;
    body.moveTo(g.at(3, 8));
    body.lineTo(g.at(7.5, 8));
    body.lineTo(g.at(9, 5.5));
    body.lineTo(g.at(15, 5.5));
    body.lineTo(g.at(16.5, 8));
    body.lineTo(g.at(21, 8));
    body.lineTo(g.at(21, 19));
    body.lineTo(g.at(3, 19));
    body.closeSubpath();
    painter.drawPath(body);
    painter.drawEllipse(g.at(12, 13), g(3.6), g(3.6));
    painter.restore();
}

void modeToggle(QPainter& painter, const QRectF& area) {
    // The 1 here is in painter units, not grid units: a 26-wide square leaves a 24-wide box and a
    // grid unit of 1.
    const Grid g(square(area).adjusted(1, 1, -1, -1), 24);
    const double u = g(1);
    painter.save();
    painter.setPen(strokePen(QColor(0xFF, 0xC8, 0x2E), g(2.0)));
    painter.setBrush(QColor(0xFF, 0xC8, 0x2E, 40));
    // The 2-unit pen is centred on the outline, so pulling the frame in by one unit keeps its
    // outer edge on the grid box instead of spilling over.
    painter.drawRoundedRect(g.box().adjusted(u, u, -u, -u), g(5), g(5));

    // This also drops the frame's translucent yellow brush, which would otherwise fill the arrow
    // head.
    startStrokes(painter, QColor(0xE5, 0x39, 0x35), g(2.2));
    QPainterPath arrow;
    arrow.moveTo(g.at(17.5, 12));
    arrow.lineTo(g.at(6.5, 12));
    arrow.moveTo(g.at(11, 7.5));
    arrow.lineTo(g.at(6.5, 12));
    arrow.lineTo(g.at(11, 16.5));
    painter.drawPath(arrow);
    painter.restore();
}

void emptyBox(QPainter& painter, const QRectF& area) {
    const Grid g(square(area), 100);
    const QRectF& box = g.box();
    const QColor line(0xB4, 0xB4, 0xB4);
    const QColor fill(0xF2, 0xF2, 0xF2);
    const QColor shade(0xE4, 0xE4, 0xE4);
    painter.save();
    painter.setPen(strokePen(line, g(1.6)));

    // The inside back of the open box, then its front, then the two open flaps.
    painter.setBrush(shade);
    painter.drawPolygon(QPolygonF({g.at(26, 34), g.at(74, 34), g.at(74, 46), g.at(26, 46)}));
    painter.setBrush(fill);
    painter.drawPolygon(QPolygonF({g.at(26, 46), g.at(74, 46), g.at(74, 70), g.at(26, 70)}));
    painter.drawPolygon(QPolygonF({g.at(26, 34), g.at(14, 44), g.at(18, 52), g.at(26, 46)}));
    painter.drawPolygon(QPolygonF({g.at(74, 34), g.at(86, 44), g.at(82, 52), g.at(74, 46)}));

    // A tape strip on the front.
    painter.setPen(strokePen(line, g(1.2)));
    painter.drawLine(g.at(42, 52), g.at(58, 52));

    // The caption takes the largest size up to 6 % of the picture that fits its width.
    const QString text = QStringLiteral("Nenhum produto encontrado");
    QFont caption;
    caption.setWeight(QFont::DemiBold);
    // A 400-wide picture starts at 24 pixels and steps down until the text fits in 368. Below 150
    // the start is 9, the smallest size tried; if even that is too wide, the font keeps 9, since
    // the loop ends before setting 8.
    int pixelSize = std::max(9, static_cast<int>(g(6)));
    for (; pixelSize > 8; --pixelSize) {
        caption.setPixelSize(pixelSize);
        if (QFontMetricsF(caption).horizontalAdvance(text) <= box.width() * 0.92)
            break;
    }
    painter.setFont(caption);
    painter.setPen(QColor(0x9A, 0x9A, 0x9A));
    painter.drawText(QRectF(box.left(), box.top() + g(76), box.width(), g(14)),
                     Qt::AlignHCenter | Qt::AlignTop, text);
    painter.restore();
}

// QIcon takes ownership of the engine. Picture is a plain function pointer, so a lambda with
// captures does not fit and no captured state has to outlive the icon.
QIcon icon(Picture picture, const QColor& color) {
    return QIcon(new PictureIconEngine(picture, color));
}

QToolButton* iconButton(const QString& name, const QIcon& icon, int iconSide, int side,
                        const QString& accessibleName, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(icon);
    button->setIconSize(QSize(iconSide, iconSide));
    button->setFixedSize(side, side);
    // Pressing the button leaves the keyboard focus where it was, for instance in a text input.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setAccessibleName(accessibleName);
    button->setToolTip(accessibleName);
    return button;
}

} // namespace tallyra::collector::pictures
