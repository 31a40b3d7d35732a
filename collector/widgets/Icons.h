#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

class QToolButton;
class QWidget;

namespace tallyra::collector::icons {

// Line icons drawn from vector strokes, sharp at any size and device pixel ratio. Each is laid
// out on a 24 x 24 grid and scaled to the size asked for.
QIcon backArrow(const QColor& color);
QIcon check(const QColor& color);
QIcon backspace(const QColor& color);
QIcon plus(const QColor& color);
QIcon minus(const QColor& color);
QIcon chevronRight(const QColor& color);

// A flat round button showing `icon` at iconSide within a side x side square, named `name`
// and announced to accessibility as `accessibleName`; it takes no keyboard focus.
QToolButton* iconButton(const QString& name, const QIcon& icon, int iconSide, int side,
                        const QString& accessibleName, QWidget* parent);

} // namespace tallyra::collector::icons
