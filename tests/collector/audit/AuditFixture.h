#pragma once

#include "collector/app/Ligacoes.h"
#include "collector/app/Principal.h"
#include "collector/audit/FrmAuditoria.h"
#include "tests/collector/search/SearchFixture.h"

#include <memory>

#include <QLocale>

namespace tallyra::collector {
class TFrmEditar;
}

namespace tallyra::testing {

// The search screen of SearchFixture wired as the app wires it (the audit screen behind its row
// tap, the field editor of the main form behind the audit screen's edits), all with a Brazilian
// device's number format (which the service parses).
class AuditFixture : public SearchFixture {
public:
    void SetUp() override;
    void TearDown() override;

    // Opens the search screen and wires it as the app does.
    tallyra::collector::TFrmPesquisaProduto* openScreen();

    // Taps the row at `row` of the search list as the user does; answers the audit screen.
    tallyra::collector::TFrmAuditoria* tapRow(int row);
    // The row of the search list with that product code, or -1.
    int rowOf(qint32 codigo) const;

    // The audit screen, once a row tap has made it.
    tallyra::collector::TFrmAuditoria* auditoria() const { return ligacoes->auditoria(); }
    // The field editor of the main form.
    tallyra::collector::TFrmEditar& editor() const { return principal->editor(); }

    // Taps the audit screen's save icon and, when a save started, waits until it has ended
    // (the screen answered over the search screen, or kept open by a change it could not
    // write).
    void tapSave();

    // Types `text` in the field editor opened by a tap on `label`, and saves it there.
    void editField(QWidget* label, const QString& text);

    // Message boxes open over the audit screen, and over the search screen.
    QStringList auditMessages() const;
    QStringList searchMessages() const;

    static QLocale brazil() { return QLocale(QLocale::Portuguese, QLocale::Brazil); }

    std::unique_ptr<tallyra::collector::TFrmPrincipal> principal;
    std::unique_ptr<tallyra::collector::TLigacoes> ligacoes;
};

} // namespace tallyra::testing
