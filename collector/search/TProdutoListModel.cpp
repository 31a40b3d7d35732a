#include "collector/search/TProdutoListModel.h"

#include <utility>

namespace tallyra::collector {

TProdutoListModel::TProdutoListModel(QObject* parent)
    : QAbstractListModel(parent) {}

int TProdutoListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant TProdutoListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= count() || index.column() != 0)
        return QVariant();
    const TProdutoItem& row = item(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case DescricaoRole:
        return row.txtDescricao;
    case PrecoRole:
        return row.txtPreco;
    case PrecoCustoRole:
        return row.txtPrecoCusto;
    case BarrasRole:
        return row.txtBarras;
    case QtdeRole:
        return row.txtQtde;
    case CodigoRole:
        return row.txtCodigo;
    case EntradasRole:
        return row.txtEntradas;
    case CorQtdeRole:
        return QVariant::fromValue(row.corQtde);
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> TProdutoListModel::roleNames() const {
    return {
        {DescricaoRole, "txtDescricao"},
        {PrecoRole, "txtPreco"},
        {PrecoCustoRole, "txtPrecoCusto"},
        {BarrasRole, "txtBarras"},
        {QtdeRole, "txtQtde"},
        {CodigoRole, "txtCodigo"},
        {EntradasRole, "txtEntradas"},
        {CorQtdeRole, "corQtde"},
    };
}

void TProdutoListModel::append(TProdutoItem item) {
    const int row = count();
    beginInsertRows(QModelIndex(), row, row);
    m_items.push_back(std::move(item));
    endInsertRows();
}

void TProdutoListModel::clear() {
    beginResetModel();
    m_items.clear();
    m_items.shrink_to_fit();
    endResetModel();
}

} // namespace tallyra::collector
