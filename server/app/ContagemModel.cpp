#include "server/app/ContagemModel.h"

#include "server/app/FormatoBrasileiro.h"

#include <algorithm>
#include <cmath>
#include <set>

#include <QBrush>
#include <QColor>

namespace tallyra::app {

using tallyra::events::LinhaContagem;

namespace {

// Words a manager reads; the database's names stay in the exported file.
const char* const kCabecalhos[] = {"Código",    "Descrição",  "Esperado",           "Contado",
                                   "Diferença", "Custo",      "Valor da diferença", "Contado por",
                                   "Locais",    "Movimentado"};

QString fromStd(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// What a reading may change in a row; the code and the row's place stay.
bool mesmaLinha(const LinhaContagem& a, const LinhaContagem& b) {
    return a.codigo == b.codigo && a.descricao == b.descricao && a.esperado == b.esperado &&
           a.contado == b.contado && a.precoCusto == b.precoCusto && a.porUsuario == b.porUsuario &&
           a.locais == b.locais && a.contada == b.contada && a.movimentada == b.movimentada;
}

} // namespace

ContagemModel::ContagemModel(QObject* parent)
    : QAbstractTableModel(parent) {}

int ContagemModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_visiveis.size());
}

int ContagemModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : NumColunas;
}

const LinhaContagem& ContagemModel::linha(int row) const {
    return m_linhas[static_cast<std::size_t>(m_visiveis[static_cast<std::size_t>(row)])];
}

QString ContagemModel::texto(const LinhaContagem& l, int coluna) {
    switch (coluna) {
    case Codigo:
        return QString::number(l.codigo);
    case Descricao:
        return fromStd(l.descricao);
    case Esperado:
        return quantidadeBr(l.esperado);
    case Contado:
        return l.contada ? quantidadeBr(l.contado) : QString();
    case Diferenca:
        return l.contada ? quantidadeBr(l.diferenca()) : QString();
    case PrecoCusto:
        return l.precoCusto ? valorBr(*l.precoCusto) : QString();
    case ValorDiferenca:
        return l.contada ? valorBr(l.valorDiferenca()) : QString();
    case ContadoPor: {
        // "ana (8), bia (2,5)": the quantities in brackets, apart from the comma between names.
        QString text;
        for (const auto& [usuario, qtde] : l.porUsuario)
            text += (text.isEmpty() ? QString() : QStringLiteral(", ")) + fromStd(usuario) +
                    QStringLiteral(" (") + quantidadeBr(qtde) + QLatin1Char(')');
        return text;
    }
    case Locais: {
        QString text;
        for (const auto& local : l.locais)
            text += (text.isEmpty() ? QString() : QStringLiteral(", ")) + fromStd(local);
        return text;
    }
    case Movimentado:
        return l.movimentada ? QStringLiteral("Sim") : QString();
    default:
        return {};
    }
}

QVariant ContagemModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount() || index.column() < 0 ||
        index.column() >= NumColunas)
        return {};
    const LinhaContagem& l = linha(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return texto(l, index.column());
    case Qt::TextAlignmentRole:
        if (index.column() == Codigo ||
            (index.column() >= Esperado && index.column() <= ValorDiferenca))
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::ForegroundRole:
        if ((index.column() == Diferenca || index.column() == ValorDiferenca) && l.contada) {
            // Above the expected stock in green, below in red; a value of 0 (no cost) in neither.
            const double sinal =
                index.column() == Diferenca ? l.diferenca() : std::round(l.valorDiferenca() * 100);
            if (sinal != 0)
                return QBrush(sinal > 0 ? QColor(0x1A, 0x7F, 0x37) : QColor(0xC0, 0x1C, 0x28));
        }
        if (!l.contada)
            return QBrush(QColor(0x6B, 0x72, 0x80));
        return {};
    case Qt::BackgroundRole:
        // A product whose stock moved after its first count is to be counted again.
        if (l.movimentada)
            return QBrush(QColor(0xFF, 0xF4, 0xCC));
        return {};
    case Qt::ToolTipRole:
        if (l.movimentada)
            return QString::fromUtf8("O estoque mudou depois da primeira leitura: conte de novo "
                                     "antes de aplicar.");
        return {};
    default:
        return {};
    }
}

QVariant ContagemModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= NumColunas)
        return QAbstractTableModel::headerData(section, orientation, role);
    return QString::fromUtf8(kCabecalhos[section]);
}

bool ContagemModel::aceita(const LinhaContagem& l) const {
    switch (m_filtro.mostrar) {
    case Mostrar::Todos:
        break;
    case Mostrar::Contados:
        if (!l.contada)
            return false;
        break;
    case Mostrar::Diferencas:
        if (!l.contada || l.diferenca() == 0)
            return false;
        break;
    case Mostrar::NaoContados:
        if (l.contada)
            return false;
        break;
    case Mostrar::Movimentados:
        if (!l.movimentada)
            return false;
        break;
    }
    if (!m_filtro.local.isEmpty()) {
        const std::string local = m_filtro.local.toStdString();
        if (std::find(l.locais.begin(), l.locais.end(), local) == l.locais.end())
            return false;
    }
    if (!m_filtro.contador.isEmpty()) {
        const std::string contador = m_filtro.contador.toStdString();
        if (std::none_of(l.porUsuario.begin(), l.porUsuario.end(),
                         [&](const auto& p) { return p.first == contador; }))
            return false;
    }
    return true;
}

std::vector<int> ContagemModel::visiveis() const {
    std::vector<int> rows;
    rows.reserve(m_linhas.size());
    for (std::size_t i = 0; i < m_linhas.size(); ++i)
        if (aceita(m_linhas[i]))
            rows.push_back(static_cast<int>(i));
    return rows;
}

void ContagemModel::setLinhas(std::vector<LinhaContagem> linhas) {
    const bool mesmasPosicoes = linhas.size() == m_linhas.size() &&
                                std::equal(linhas.begin(), linhas.end(), m_linhas.begin(),
                                           [](const LinhaContagem& a, const LinhaContagem& b) {
                                               return a.codigo == b.codigo;
                                           });
    std::vector<LinhaContagem> antigas = std::exchange(m_linhas, std::move(linhas));
    std::vector<int> novas = visiveis();
    if (!mesmasPosicoes || novas != m_visiveis) {
        beginResetModel();
        m_visiveis = std::move(novas);
        endResetModel();
        return;
    }
    // The same rows in the same places: only the changed ones are painted again, in runs.
    int inicio = -1;
    for (int row = 0; row <= static_cast<int>(m_visiveis.size()); ++row) {
        const bool mudou =
            row < static_cast<int>(m_visiveis.size()) &&
            !mesmaLinha(
                antigas[static_cast<std::size_t>(m_visiveis[static_cast<std::size_t>(row)])],
                linha(row));
        if (mudou && inicio < 0)
            inicio = row;
        if (!mudou && inicio >= 0) {
            emit dataChanged(index(inicio, 0), index(row - 1, NumColunas - 1));
            inicio = -1;
        }
    }
}

void ContagemModel::setFiltro(const Filtro& filtro) {
    if (filtro == m_filtro)
        return;
    beginResetModel();
    m_filtro = filtro;
    m_visiveis = visiveis();
    endResetModel();
}

QStringList ContagemModel::locais() const {
    std::set<std::string> found;
    for (const LinhaContagem& l : m_linhas)
        found.insert(l.locais.begin(), l.locais.end());
    QStringList list;
    for (const auto& local : found)
        if (!local.empty())
            list << fromStd(local);
    return list;
}

QStringList ContagemModel::contadores() const {
    std::set<std::string> found;
    for (const LinhaContagem& l : m_linhas)
        for (const auto& p : l.porUsuario)
            found.insert(p.first);
    QStringList list;
    for (const auto& c : found)
        list << fromStd(c);
    return list;
}

} // namespace tallyra::app
