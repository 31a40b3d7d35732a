#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace tallyra::collector::pictures {

// The pictures of the search screen, drawn from vector strokes into the area given (kept
// square and centred in it where the shape needs its proportions).

// A back chevron pointing left.
void backChevron(QPainter& painter, const QRectF& area, const QColor& color);
// The search-mode toggle: a yellow rounded frame holding a red arrow that points left.
void modeToggle(QPainter& painter, const QRectF& area);
// A magnifier.
void magnifier(QPainter& painter, const QRectF& area, const QColor& color);
// A camera.
void camera(QPainter& painter, const QRectF& area, const QColor& color);
// An empty open box with the caption "Nenhum produto encontrado" under it, in greys.
void emptyBox(QPainter& painter, const QRectF& area);

} // namespace tallyra::collector::pictures
