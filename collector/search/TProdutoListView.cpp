/*
 * Sets up a list that a drag or flick scrolls pixel by pixel, with selection, editing and focus
 * turned off, and answers where a row lies in the viewport. Viewport events go to QListView first
 * and painted() follows a paint event, so a receiver that calls GetItemRect() measures the rows
 * after they were drawn.
 */
#include "collector/search/TProdutoListView.h"

#include <QEvent>
#include <QScrollBar>
#include <QScroller>
#include <QScrollerProperties>

namespace tallyra::collector {

TProdutoListView::TProdutoListView(QWidget* parent)
    : QListView(parent) {
    setObjectName(QStringLiteral("lv_produto"));
    // The view takes one row's size for all of them, so the delegate must give every row the same
    // height.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    // Scrolling row by row would make a slow drag jump.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(false);

    // A phone list: dragged and flicked by a finger (on a desktop, by the mouse), with a thin
    // bar that only marks the position.
#ifdef Q_OS_ANDROID
    QScroller::grabGesture(viewport(), QScroller::TouchGesture);
#else
    QScroller::grabGesture(viewport(), QScroller::LeftMouseButtonGesture);
#endif
    QScrollerProperties properties = QScroller::scroller(viewport())->scrollerProperties();
    properties.setScrollMetric(QScrollerProperties::OvershootDragResistanceFactor, 0.3);
    properties.setScrollMetric(QScrollerProperties::OvershootScrollDistanceFactor, 0.1);
    properties.setScrollMetric(QScrollerProperties::HorizontalOvershootPolicy,
                               QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff));
    // scrollerProperties() answered a copy, so the changed metrics count only once they are set
    // back.
    QScroller::scroller(viewport())->setScrollerProperties(properties);

    setStyleSheet(QStringLiteral(
        "QListView { background: #FFFFFF; border: none; }"
        "QScrollBar:vertical { background: transparent; width: 4px; margin: 2px 0 2px 0; }"
        "QScrollBar::handle:vertical { background: rgba(0, 0, 0, 60); border-radius: 2px;"
        " min-height: 30px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
}

QRect TProdutoListView::GetItemRect(int row) const {
    if (!model() || row < 0 || row >= model()->rowCount(rootIndex()))
        return QRect(0, 0, 0, 0);
    // A row scrolled off the top has a negative y: with 60 px rows scrolled by 90 px, row 0 starts
    // at -90 and row 1 at -30.
    return visualRect(model()->index(row, 0, rootIndex()));
}

bool TProdutoListView::viewportEvent(QEvent* event) {
    const bool handled = QListView::viewportEvent(event);
    if (event->type() == QEvent::Paint)
        emit painted();
    return handled;
}

} // namespace tallyra::collector
