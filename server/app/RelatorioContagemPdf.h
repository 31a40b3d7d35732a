#pragma once

#include "server/events/ContagemPainel.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace tallyra::app {

// The "Relatório de contagem" as a PDF for the manager to print and sign: the session (name,
// blind or not, opened when and by whom, its state), its totals (products counted, products
// with a difference, the value above and below at cost), the table of the differences with the
// largest value at cost first (the header repeated on every page, each page numbered "i de n"),
// the codes read that no product has (each with its quantity, who read it and where), and a line
// for the manager's signature. Only the counted products with a difference of `linhas` are
// listed. Returns the number of pages; raises std::runtime_error when the file cannot be
// written. Uses Qt Gui only, so it may run off the user-interface thread.
int escreverRelatorioPdf(
    const QString& arquivo, const tallyra::events::ContagemSessao& sessao,
    const tallyra::events::TotaisContagem& totais,
    const std::vector<tallyra::events::LinhaContagem>& linhas,
    const std::vector<tallyra::events::CodigoDesconhecido>& desconhecidos = {});

// The report's lines for the unknown codes: a title with their number, then one line each
// ("7891234567895 (código de barras) · quantidade 2 · ana (2) · Corredor 3"); none without any.
QStringList
linhasDesconhecidos(const std::vector<tallyra::events::CodigoDesconhecido>& desconhecidos);

// The rows of the report's table: the counted products with a difference, the largest value at
// cost first, then the largest quantity, then by code.
std::vector<tallyra::events::LinhaContagem>
diferencasDoRelatorio(const std::vector<tallyra::events::LinhaContagem>& linhas);

} // namespace tallyra::app
