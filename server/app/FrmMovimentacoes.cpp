#include "server/app/FrmMovimentacoes.h"

#include "server/app/FormatoBrasileiro.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace tallyra::app {

namespace {

QString fromStd(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A price with its cents (13,50); a quantity or a count's difference as typed (2,5).
QString number(const tallyra::events::JournalEntry& e, double value) {
    return e.tipo == "PRECO" ? valorBr(value) : quantidadeBr(value);
}

QString kind(const std::string& tipo) {
    return tipo == "PRECO" ? QString::fromUtf8("Preço") : fromStd(tipo);
}

} // namespace

TFrmMovimentacoes::TFrmMovimentacoes(QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("FrmMovimentacoes"));
    setWindowTitle(QString::fromUtf8("Movimentações"));
    resize(1180, 520);
    auto* layout = new QVBoxLayout(this);
    grd_movimentos = new QTableWidget(0, kColunas, this);
    grd_movimentos->setObjectName(QStringLiteral("grd_movimentos"));
    grd_movimentos->setHorizontalHeaderLabels(
        {QStringLiteral("Quando"), QString::fromUtf8("Usuário"), QStringLiteral("Coletor"),
         QString::fromUtf8("Código"), QString::fromUtf8("Descrição"), QStringLiteral("Movimento"),
         QStringLiteral("Valor"), QStringLiteral("Antes"), QStringLiteral("Depois")});
    grd_movimentos->verticalHeader()->hide();
    grd_movimentos->verticalHeader()->setDefaultSectionSize(24);
    grd_movimentos->setWordWrap(false);
    grd_movimentos->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grd_movimentos->setSelectionBehavior(QAbstractItemView::SelectRows);
    grd_movimentos->horizontalHeader()->setStretchLastSection(false);
    layout->addWidget(grd_movimentos);
}

void TFrmMovimentacoes::setEntries(const std::vector<tallyra::events::JournalEntry>& entries) {
    grd_movimentos->setRowCount(0);
    for (const auto& e : entries)
        addRow(e);
    grd_movimentos->resizeColumnsToContents();
    // A long description is cut rather than pushing the values out of sight.
    if (grd_movimentos->columnWidth(kDescricao) > kLarguraDescricao)
        grd_movimentos->setColumnWidth(kDescricao, kLarguraDescricao);
}

void TFrmMovimentacoes::addRow(const tallyra::events::JournalEntry& e) {
    const int row = grd_movimentos->rowCount();
    grd_movimentos->insertRow(row);
    const QString cells[kColunas] = {fromStd(e.momento),
                                     fromStd(e.user),
                                     fromStd(e.client),
                                     fromStd(e.codigo),
                                     fromStd(e.descricao),
                                     kind(e.tipo),
                                     number(e, e.valor),
                                     e.antes ? number(e, *e.antes) : QStringLiteral("-"),
                                     e.depois ? number(e, *e.depois) : QStringLiteral("-")};
    for (int column = 0; column < kColunas; ++column) {
        auto* item = new QTableWidgetItem(cells[column]);
        if (column >= 6)
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grd_movimentos->setItem(row, column, item);
    }
    // The time shown is when the change was made (on the handheld, for one made without
    // network); when it reached the server differs then.
    if (!e.recebidoEm.empty() && e.recebidoEm != e.momento)
        grd_movimentos->item(row, 0)->setToolTip(
            QString::fromUtf8("Feita em %1 no coletor; recebida em %2")
                .arg(fromStd(e.momento), fromStd(e.recebidoEm)));
}

} // namespace tallyra::app
