/*
 * Keeps the product rows in one vector and derives the row count from it, with one more while the
 * retry row is shown, so that row sits at index count(). Insertions, removals and resets are
 * announced to the attached views through Qt's begin and end calls. Turning on one row per product
 * sends the rows already held through append() again, so they are merged by the same code as later
 * pages.
 */
#include "collector/search/TProdutoListModel.h"

#include <iterator>
#include <unordered_set>
#include <utility>

namespace tallyra::collector {

TProdutoListModel::TProdutoListModel(QObject* parent)
    : QAbstractListModel(parent) {}

int TProdutoListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count() + (m_retryRow ? 1 : 0);
}

QVariant TProdutoListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount() || index.column() != 0 ||
        role != Qt::DisplayRole)
        return QVariant();
    if (isRetryRow(index))
        return textoTentarDeNovo;
    return produto(index.row()).descricao;
}

void TProdutoListModel::append(std::vector<Produto> produtos) {
    if (m_umaPorProduto) {
        std::unordered_set<qint32> vistos;
        for (const Produto& p : m_produtos)
            vistos.insert(p.codigo);
        // insert() reports false for a code already listed or met earlier in this page: with 5
        // listed, a page of 5, 7, 7 adds one row, the first 7.
        std::erase_if(produtos,
                      [&vistos](const Produto& p) { return !vistos.insert(p.codigo).second; });
    }
    // An empty page would announce a last row before the first, which beginInsertRows() does not
    // accept.
    if (produtos.empty())
        return;
    const int first = count();
    // The last row is inclusive: 20 rows held and 10 arriving announce 20 to 29. A retry row at 20
    // moves to 30.
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(produtos.size()) - 1);
    m_produtos.insert(m_produtos.end(), std::make_move_iterator(produtos.begin()),
                      std::make_move_iterator(produtos.end()));
    endInsertRows();
}

void TProdutoListModel::setUmaLinhaPorProduto(bool uma) {
    if (uma == m_umaPorProduto)
        return;
    m_umaPorProduto = uma;
    // Turning it off affects later pages only, because the rows merged away were not kept.
    if (!uma || m_produtos.empty())
        return;
    std::vector<Produto> todos = std::move(m_produtos);
    // The reset drops the retry row, so its state is remembered and the row put back after the
    // products.
    const bool retry = m_retryRow;
    beginResetModel();
    m_produtos.clear();
    m_retryRow = false;
    endResetModel();
    append(std::move(todos));
    setRetryRow(retry);
}

void TProdutoListModel::setEstoqueOculto(bool oculto) {
    if (oculto == m_estoqueOculto)
        return;
    m_estoqueOculto = oculto;
    // The retry row shows no stock and is left out of the range.
    if (count() > 0)
        emit dataChanged(index(0), index(count() - 1));
}

void TProdutoListModel::truncate(int rows) {
    if (rows < 0 || rows >= count())
        return;
    beginRemoveRows(QModelIndex(), rows, count() - 1);
    m_produtos.erase(m_produtos.begin() + rows, m_produtos.end());
    endRemoveRows();
}

void TProdutoListModel::clear() {
    beginResetModel();
    m_produtos.clear();
    m_produtos.shrink_to_fit();
    m_retryRow = false;
    endResetModel();
}

void TProdutoListModel::setRetryRow(bool shown) {
    if (shown == m_retryRow)
        return;
    const int row = count();
    if (shown) {
        beginInsertRows(QModelIndex(), row, row);
        m_retryRow = true;
        endInsertRows();
    } else {
        beginRemoveRows(QModelIndex(), row, row);
        m_retryRow = false;
        endRemoveRows();
    }
}

bool TProdutoListModel::isRetryRow(const QModelIndex& index) const {
    return m_retryRow && index.isValid() && index.row() == count();
}

void TProdutoListModel::atualizar(const Produto& lido) {
    for (std::size_t i = 0; i < m_produtos.size(); ++i) {
        Produto& p = m_produtos[i];
        if (p.codigo != lido.codigo)
            continue;
        p.descricao = lido.descricao;
        p.precoVenda = lido.precoVenda;
        p.precoCusto = lido.precoCusto;
        p.qtdAtual = lido.qtdAtual;
        const QModelIndex at = index(static_cast<int>(i));
        emit dataChanged(at, at);
    }
}

} // namespace tallyra::collector
