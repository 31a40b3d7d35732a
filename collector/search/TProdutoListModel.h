#pragma once

#include "collector/search/TProdutoItem.h"

#include <vector>

#include <QAbstractListModel>

namespace tallyra::collector {

// The rows of the product list, in the order they were added.
class TProdutoListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    // One role per text object; Qt::DisplayRole answers the description.
    enum Role {
        DescricaoRole = Qt::UserRole + 1,
        PrecoRole,
        PrecoCustoRole,
        BarrasRole,
        QtdeRole,
        CodigoRole,
        EntradasRole,
        CorQtdeRole, // QRgb of txtQtde
    };

    explicit TProdutoListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The row at `row`, which must exist.
    const TProdutoItem& item(int row) const { return m_items[static_cast<std::size_t>(row)]; }
    int count() const { return static_cast<int>(m_items.size()); }

    // Appends a row at the end.
    void append(TProdutoItem item);
    // Removes every row.
    void clear();

private:
    std::vector<TProdutoItem> m_items;
};

} // namespace tallyra::collector
