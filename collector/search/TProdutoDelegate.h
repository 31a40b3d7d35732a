#pragma once

#include "collector/data/Produto.h"
#include "collector/widgets/Marca.h"

#include <QFont>
#include <QLocale>
#include <QRgb>
#include <QStyledItemDelegate>

namespace tallyra::collector {

// Paints a product row from its product, each text in its own box of the row:
//
//     text            x, y      w x h     font
//     txtDescricao    0, 2      335 x 20  13, semibold
//     txtPreco        0, 23     135 x 20  13, semibold
//     txtPrecoCusto   116, 23   77 x 22   13
//     txtBarras       142, 24   200 x 20  default
//     txtQtde         1, 46     135 x 20  13, semibold, red when negative
//     txtCodigo       144, 45   190 x 20  default, grey
//
// and the retry row after a failed page as its text, centred in the accent colour. Every row
// is 70 high. A tapped row is not highlighted.
class TProdutoDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int rowHeight = 70;
    // The boxes are offsets within the row's content, which starts this far from the left
    // edge of the list, as a list item's content does on a phone.
    static constexpr int contentInset = 10;

    static constexpr QRgb corPadrao = 0xFE4162FF;   // every text of the row (alpha FE)
    static constexpr QRgb corNegativo = 0xFFF7624A; // a negative stock
    static constexpr QRgb corCodigo = 0xFF828282;
    static constexpr QRgb corTentarDeNovo = marca::kCor;

    // The texts of a product row as shown, with the separators of `locale`.
    struct Textos {
        QString txtDescricao;  // DESCRICAO as received
        QString txtPreco;      // PRECOVENDA, "#,##0.00"
        QString txtPrecoCusto; // PRECOCUSTO, "#,##0.00"
        QString txtBarras;     // CODBARRA as received
        QString txtQtde;       // QTD_ATUAL, plain general number form
        QString txtCodigo;     // CODIGO, "#000000"
        QRgb corQtde = corPadrao;
    };
    // estoqueOculto: the stock text is left empty (a blind count, see TProdutoListModel).
    static Textos textos(const Produto& produto, const QLocale& locale = QLocale(),
                         bool estoqueOculto = false);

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
