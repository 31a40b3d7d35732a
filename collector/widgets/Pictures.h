#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QString>

class QPainter;
class QToolButton;
class QWidget;

namespace tallyra::collector::pictures {

// The collector's pictures, drawn from vector strokes so they stay sharp at any size and device
// pixel ratio. Each is laid out on a 24 x 24 grid (the empty box on 100 x 100) and drawn into
// the largest square centred in the area given.
using Picture = void (*)(QPainter& painter, const QRectF& area, const QColor& color);

// Title bars and rows.
void backArrow(QPainter& painter, const QRectF& area, const QColor& color); // arrow to the left
void check(QPainter& painter, const QRectF& area, const QColor& color);     // tick
void chevronRight(QPainter& painter, const QRectF& area, const QColor& color);
void backChevron(QPainter& painter, const QRectF& area, const QColor& color); // points left
// A padlock with its shackle open: the connection goes without protection.
void openLock(QPainter& painter, const QRectF& area, const QColor& color);
// The quantity steps and the keypad.
void plus(QPainter& painter, const QRectF& area, const QColor& color);
void minus(QPainter& painter, const QRectF& area, const QColor& color);
void backspace(QPainter& painter, const QRectF& area, const QColor& color);
// The search box.
void magnifier(QPainter& painter, const QRectF& area, const QColor& color);
void camera(QPainter& painter, const QRectF& area, const QColor& color);
// Three short lines, one above the other: a menu.
void menuLines(QPainter& painter, const QRectF& area, const QColor& color);
// The search-mode toggle: a yellow rounded frame holding a red arrow that points left.
void modeToggle(QPainter& painter, const QRectF& area);
// An empty open box with the caption "Nenhum produto encontrado" under it, in greys.
void emptyBox(QPainter& painter, const QRectF& area);

// A picture in one colour as an icon of any size; drawn faded when disabled.
QIcon icon(Picture picture, const QColor& color);

// A flat round button showing `icon` at iconSide within a side x side square, named `name`
// and announced to accessibility as `accessibleName`; it takes no keyboard focus.
QToolButton* iconButton(const QString& name, const QIcon& icon, int iconSide, int side,
                        const QString& accessibleName, QWidget* parent);

} // namespace tallyra::collector::pictures
