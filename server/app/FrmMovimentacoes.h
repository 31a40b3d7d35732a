#pragma once

#include "server/journal/Journal.h"

#include <QDialog>

class QTableWidget;

namespace tallyra::app {

// "Movimentações": the latest changes of stock and price, newest first: when, who, from which
// handheld (its address), which product (code and description), the kind (ENTRADA, SAIDA,
// Preço, CONTAGEM), the value sent and the value before and after, numbers as a Brazilian
// reads them whatever the machine's locale (prices 13,50; quantities 2,5).
class TFrmMovimentacoes final : public QDialog {
    Q_OBJECT

public:
    explicit TFrmMovimentacoes(QWidget* parent = nullptr);

    // Replaces the list (newest first).
    void setEntries(const std::vector<tallyra::events::JournalEntry>& entries);

    static constexpr int kMaxRows = 500;
    static constexpr int kColunas = 9;
    static constexpr int kDescricao = 4;
    static constexpr int kLarguraDescricao = 420;

private:
    void addRow(const tallyra::events::JournalEntry& entry);

    QTableWidget* grd_movimentos = nullptr;
};

} // namespace tallyra::app
