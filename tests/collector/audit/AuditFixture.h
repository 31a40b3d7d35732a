#pragma once

#include "collector/app/Principal.h"
#include "collector/audit/FrmAuditoria.h"
#include "tests/collector/search/SearchFixture.h"

#include <memory>

#include <QLocale>

namespace tallyra::testing {

// The search screen of SearchFixture wired as the app wires it (the audit screen behind its row
// tap) and the main form that opens the field editor, all with a Brazilian device's number
// format (which the service parses).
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

    // Types `text` in the field editor opened by a tap on `label`, and saves it there.
    void editField(QWidget* label, const QString& text);

    // Message boxes open over the audit screen, and over the search screen.
    QStringList auditMessages() const;
    QStringList searchMessages() const;

    static QLocale brazil() { return QLocale(QLocale::Portuguese, QLocale::Brazil); }

    std::unique_ptr<tallyra::collector::TFrmPrincipal> principal;
};

} // namespace tallyra::testing
