#pragma once

#include "server/events/ContagemPainel.h"

#include <QString>

#include <vector>

namespace tallyra::app {

// The "Relatório de contagem" as a PDF for the manager to print and sign: the session (name,
// blind or not, opened when and by whom, its state), its totals (products counted, products
// with a difference, the value above and below at cost), the table of the differences with the
// largest value at cost first (the header repeated on every page, each page numbered "i de n"),
// and a line for the manager's signature. Only the counted products with a difference of `linhas`
// are listed. Returns the number of pages; raises std::runtime_error when the file cannot be
// written. Uses Qt Gui only, so it may run off the user-interface thread.
int escreverRelatorioPdf(const QString& arquivo, const tallyra::events::ContagemSessao& sessao,
                         const tallyra::events::TotaisContagem& totais,
                         const std::vector<tallyra::events::LinhaContagem>& linhas);

// The rows of the report's table: the counted products with a difference, the largest value at
// cost first, then the largest quantity, then by code.
std::vector<tallyra::events::LinhaContagem>
diferencasDoRelatorio(const std::vector<tallyra::events::LinhaContagem>& linhas);

} // namespace tallyra::app
