#pragma once

#include "server/contagem/ContagemPainel.h"

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>

#include <vector>

namespace tallyra::app {

// The products of a count as the manager's view lists them: every row held as a typed value in
// one vector, the rows the filter lets through as positions into it, the texts made only when
// a cell is painted. A new reading of the same rows under the same filter only repaints the
// rows that changed, so the list keeps its place and selection while entries arrive.
class ContagemModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Coluna {
        Codigo,
        Descricao,
        Esperado,
        Contado,
        Diferenca,
        PrecoCusto,
        ValorDiferenca,
        ContadoPor,
        Locais,
        Movimentado,
        NumColunas
    };

    enum class Mostrar { Todos, Contados, Diferencas, NaoContados, Movimentados };

    struct Filtro {
        Mostrar mostrar = Mostrar::Todos;
        QString local;    // empty: any place
        QString contador; // empty: anyone
        bool operator==(const Filtro&) const = default;
    };

    explicit ContagemModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    void setLinhas(std::vector<tallyra::events::LinhaContagem> linhas);
    void setFiltro(const Filtro& filtro);
    const Filtro& filtro() const { return m_filtro; }

    // Every row, whatever the filter.
    const std::vector<tallyra::events::LinhaContagem>& linhas() const { return m_linhas; }
    // The row shown at `row` (0 <= row < rowCount()).
    const tallyra::events::LinhaContagem& linha(int row) const;
    // The places and the counters of the entries, sorted, for the filter's choices.
    QStringList locais() const;
    QStringList contadores() const;

    // The texts of a row's cells, as shown (also for tests and the report).
    static QString texto(const tallyra::events::LinhaContagem& linha, int coluna);

private:
    bool aceita(const tallyra::events::LinhaContagem& linha) const;
    std::vector<int> visiveis() const;

    std::vector<tallyra::events::LinhaContagem> m_linhas;
    std::vector<int> m_visiveis;
    Filtro m_filtro;
};

} // namespace tallyra::app
