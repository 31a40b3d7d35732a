#pragma once

#include <QColor>
#include <QIcon>

namespace tallyra::collector::icons {

// Line icons drawn from vector strokes, sharp at any size and device pixel ratio. Each is laid
// out on a 24 x 24 grid and scaled to the size asked for.
QIcon backArrow(const QColor& color);
QIcon check(const QColor& color);
QIcon backspace(const QColor& color);
QIcon plus(const QColor& color);
QIcon minus(const QColor& color);
QIcon chevronRight(const QColor& color);

} // namespace tallyra::collector::icons
