#include "server/app/FrmMovimentacoes.h"

#include <QHeaderView>
#include <QLocale>
#include <QTableWidget>
#include <QVBoxLayout>

namespace tallyra::app {

namespace {

QString amount(double value) {
    return QLocale().toString(value, 'g', 15);
}

} // namespace

TFrmMovimentacoes::TFrmMovimentacoes(QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("FrmMovimentacoes"));
    setWindowTitle(QString::fromUtf8("Movimentações"));
    resize(640, 420);
    auto* layout = new QVBoxLayout(this);
    grd_movimentos = new QTableWidget(0, 5, this);
    grd_movimentos->setObjectName(QStringLiteral("grd_movimentos"));
    grd_movimentos->setHorizontalHeaderLabels(
        {QStringLiteral("Quando"), QString::fromUtf8("Usuário"), QStringLiteral("Produto"),
         QString::fromUtf8("Alteração"), QString::fromUtf8("Antes → Depois")});
    grd_movimentos->verticalHeader()->hide();
    grd_movimentos->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grd_movimentos->setSelectionBehavior(QAbstractItemView::SelectRows);
    grd_movimentos->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(grd_movimentos);
}

void TFrmMovimentacoes::setEntries(const std::vector<tallyra::events::JournalEntry>& entries) {
    grd_movimentos->setRowCount(0);
    for (const auto& e : entries)
        addRow(e);
    grd_movimentos->resizeColumnsToContents();
}

void TFrmMovimentacoes::addRow(const tallyra::events::JournalEntry& e) {
    const int row = grd_movimentos->rowCount();
    grd_movimentos->insertRow(row);
    const QString change =
        (e.tipo == "PRECO" ? QString::fromUtf8("Preço") : QString::fromStdString(e.tipo)) +
        QLatin1Char(' ') + amount(e.valor);
    const QString values = (e.antes ? amount(*e.antes) : QStringLiteral("-")) +
                           QString::fromUtf8(" → ") +
                           (e.depois ? amount(*e.depois) : QStringLiteral("-"));
    const QString cells[] = {QString::fromStdString(e.momento), QString::fromStdString(e.user),
                             QString::fromStdString(e.codigo), change, values};
    for (int column = 0; column < 5; ++column)
        grd_movimentos->setItem(row, column, new QTableWidgetItem(cells[column]));
}

} // namespace tallyra::app
