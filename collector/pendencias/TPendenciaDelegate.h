#pragma once

#include <QStyledItemDelegate>

namespace tallyra::collector {

// Paints a row of the Pendências list: the product, the change with its time and person, and
// where it stands (a refused change in red, with the server's text).
class TPendenciaDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace tallyra::collector
