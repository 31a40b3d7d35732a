#pragma once

#include <QFont>
#include <QStyledItemDelegate>

namespace tallyra::collector {

// Paints a product row from its text objects, each in its own box of the row:
//
//     object          x, y      w x h     font
//     txtDescricao    0, 2      335 x 20  13, semibold
//     txtPreco        0, 23     135 x 20  13, semibold
//     txtPrecoCusto   116, 23   77 x 22   13
//     txtBarras       142, 24   200 x 20  default
//     txtQtde         1, 46     135 x 20  13, semibold, red when negative
//     txtCodigo       144, 45   190 x 20  default, grey
//
// txtEntradas is never painted. Every row is 70 high. A tapped row is not highlighted.
class TProdutoDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int rowHeight = 70;
    // The boxes are offsets within the row's content, which starts this far from the left
    // edge of the list, as a list item's content does on a phone.
    static constexpr int contentInset = 10;

    explicit TProdutoDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QFont m_semibold13;
    QFont m_regular13;
    QFont m_default;
};

} // namespace tallyra::collector
