#pragma once

#include "server/contagem/ContagemPainel.h"
#include "server/contagem/ContagemStore.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tallyra::events {

// The "Relatório de contagem" as the words and figures printed, for the manager to read and
// sign: whatever draws it (the window's PDF, a page in a browser) prints the same document.
// Texts in Portuguese, numbers as a Brazilian reads them.
struct RelatorioContagem {
    std::int64_t id = 0;
    std::string titulo; // "Relatório de contagem"
    // The session (name, blind or not, opened when and by whom, its state) and its totals,
    // a line each; an empty line between the two.
    std::vector<std::string> sessao;
    // Above the table: what it lists, or that there is no difference.
    std::string tituloTabela;
    struct Coluna {
        std::string titulo;
        bool direita = false; // a number, aligned to the right
    };
    std::vector<Coluna> colunas;
    // The counted products with a difference, the largest value at cost first, and each one's
    // cells as printed (code, description, expected, counted, difference, cost, value, moved).
    std::vector<LinhaContagem> diferencas;
    std::vector<std::vector<std::string>> celulas;
    // The codes read that no product has: a title line, then one line each; none without any.
    std::vector<std::string> desconhecidos;
    std::string continuacao; // the title line of the following pages
    std::string rodape;      // beside each page's number
    std::string declaracao;  // what the manager signs under
    std::string assinatura;  // under the signature's line
    std::string data;        // under the date's line
};

RelatorioContagem relatorioContagem(const ContagemSessao& sessao, const TotaisContagem& totais,
                                    const std::vector<LinhaContagem>& linhas,
                                    const std::vector<CodigoDesconhecido>& desconhecidos = {});

// The rows of the report's table: the counted products with a difference, the largest value at
// cost first, then the largest quantity, then by code.
std::vector<LinhaContagem> diferencasDoRelatorio(const std::vector<LinhaContagem>& linhas);

// The report's lines for the unknown codes: a title with their number, then one line each
// ("7891234567895 (código de barras) · quantidade 2 · ana (2) · Corredor 3"); none without any.
std::vector<std::string>
desconhecidosDoRelatorio(const std::vector<CodigoDesconhecido>& desconhecidos);

// A quantity in its shortest exact form (2,5; 12; 1.234,75); an amount of money with two
// decimals (13,50; -28,00); a whole number (2.000).
std::string quantidadeBr(double value);
std::string valorBr(double value);
std::string inteiroBr(std::int64_t value);

} // namespace tallyra::events
