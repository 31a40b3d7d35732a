#pragma once

#include "server/contagem/ContagemPainel.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace tallyra::app {

// The "Relatório de contagem" (events::relatorioContagem: the session, its totals, the table of
// the differences with the largest value at cost first, the codes read that no product has, the
// manager's signature) drawn as a PDF for the manager to print and sign: the table's header
// repeated on every page, each page numbered "i de n". Only the counted products with a difference
// of `linhas` are listed. Returns the number of pages; raises std::runtime_error when the file
// cannot be written. Uses Qt Gui only, so it may run off the user-interface thread.
int escreverRelatorioPdf(
    const QString& arquivo, const tallyra::events::ContagemSessao& sessao,
    const tallyra::events::TotaisContagem& totais,
    const std::vector<tallyra::events::LinhaContagem>& linhas,
    const std::vector<tallyra::events::CodigoDesconhecido>& desconhecidos = {});

// The report's lines for the unknown codes (events::desconhecidosDoRelatorio) as Qt text.
QStringList
linhasDesconhecidos(const std::vector<tallyra::events::CodigoDesconhecido>& desconhecidos);

} // namespace tallyra::app
