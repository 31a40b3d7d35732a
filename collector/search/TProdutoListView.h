#pragma once

#include <QListView>

namespace tallyra::collector {

// The product list control: a list view with the row rectangles the paging rule measures.
//
// Scrolling is kinetic: a finger (or a mouse button) drags the list and flicks it on.
class TProdutoListView final : public QListView {
    Q_OBJECT

public:
    explicit TProdutoListView(QWidget* parent = nullptr);

    // The rectangle of the row at `row` in the visible area's coordinates as currently
    // scrolled (y = 0 at its top edge). A row that does not exist answers the empty
    // rectangle at the origin, whose bottom is 0.
    QRect GetItemRect(int row) const;
    // The bottom edge of a rectangle as the paging rule measures it: y + height.
    static int bottomOf(const QRect& rect) { return rect.y() + rect.height(); }

signals:
    // After each paint of the list's rows.
    void painted();

protected:
    bool viewportEvent(QEvent* event) override;
};

} // namespace tallyra::collector
