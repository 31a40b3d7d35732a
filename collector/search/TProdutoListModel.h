#pragma once

#include "collector/data/Produto.h"

#include <vector>

#include <QAbstractListModel>

namespace tallyra::collector {

// The products of the list, in the order they arrived, and after them, when a page failed,
// one more row that offers to fetch it again.
class TProdutoListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    static inline const QString textoTentarDeNovo =
        QStringLiteral("Não foi possível carregar mais produtos. Toque para tentar de novo.");

    explicit TProdutoListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // Qt::DisplayRole: a product's description; the retry row's text.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // The product at `row`, which must be a product row.
    const Produto& produto(int row) const { return m_produtos[static_cast<std::size_t>(row)]; }
    // Product rows, the retry row left out.
    int count() const { return static_cast<int>(m_produtos.size()); }

    // Appends a page of products at the end, in one insertion.
    void append(std::vector<Produto> produtos);
    // Removes every product row from `rows` on.
    void truncate(int rows);
    // Removes every row.
    void clear();
    // Every row of the product `lido.codigo` (one per barcode) takes the description, prices
    // and stock read back after a change; its barcode stays. Rows of other products stay.
    void atualizar(const Produto& lido);

    // One row per product (a product with three barcodes is listed once, under its first): the
    // rows listed already are merged, and later pages add only products not listed yet.
    void setUmaLinhaPorProduto(bool uma);
    bool umaLinhaPorProduto() const { return m_umaPorProduto; }

    // While a blind count is open a person who does not manage it sees no stock figure: the
    // rows keep the stock (a booking sends the stock it was based on) and do not show it.
    void setEstoqueOculto(bool oculto);
    bool estoqueOculto() const { return m_estoqueOculto; }

    bool hasRetryRow() const { return m_retryRow; }
    void setRetryRow(bool shown);
    bool isRetryRow(const QModelIndex& index) const;

private:
    std::vector<Produto> m_produtos;
    bool m_retryRow = false;
    bool m_umaPorProduto = false;
    bool m_estoqueOculto = false;
};

} // namespace tallyra::collector
