#pragma once

#include "collector/data/Alteracao.h"

#include <vector>

#include <QAbstractListModel>

namespace tallyra::collector {

// The queue's changes as the rows of the Pendências list, in the queue's order. The row's
// change is its DisplayRole's source: the delegate makes the texts.
class TPendenciasModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Papel { AlteracaoRole = Qt::UserRole + 1 };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    void setAlteracoes(std::vector<Alteracao> alteracoes);
    const Alteracao& alteracao(int row) const { return m_alteracoes[static_cast<size_t>(row)]; }
    int count() const { return static_cast<int>(m_alteracoes.size()); }

    // The texts of a row: what it changes, of which product, and where it stands.
    static QString textoProduto(const Alteracao& a);
    static QString textoAlteracao(const Alteracao& a);
    static QString textoSituacao(const Alteracao& a);

private:
    std::vector<Alteracao> m_alteracoes;
};

} // namespace tallyra::collector
