#pragma once

#include "server/events/Journal.h"

#include <QDialog>

class QTableWidget;

namespace tallyra::app {

// "Movimentações": the latest changes of stock and price, newest first: when, who, which
// product, what was changed and the value before and after.
class TFrmMovimentacoes final : public QDialog {
    Q_OBJECT

public:
    explicit TFrmMovimentacoes(QWidget* parent = nullptr);

    // Replaces the list (newest first).
    void setEntries(const std::vector<tallyra::events::JournalEntry>& entries);

    static constexpr int kMaxRows = 500;

private:
    void addRow(const tallyra::events::JournalEntry& entry);

    QTableWidget* grd_movimentos = nullptr;
};

} // namespace tallyra::app
