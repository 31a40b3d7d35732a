#include "bench/support/PlainListingStatement.h"

#include "server/db/Query.h"
#include "server/service/ParamSet.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace tallyra::bench {

void buildPlainListingStatement(tallyra::db::Query& qry, const tallyra::service::ParamSet& params) {
    qry.close();
    qry.clearSql();
    qry.setReadOnly(true);
    qry.addLine("SELECT  P.CODIGO, P.DESCRICAO, coalesce(P.PR_VENDA,0) as PRECOVENDA, C.CODBARRA, "
                "P.QTD_ATUAL,");
    qry.addLine("coalesce(P.PR_CUSTO,0) as PRECOCUSTO FROM PRODUTO P ");
    qry.addLine("LEFT JOIN CODEAN C ON C.CODPROD = P.CODIGO ");
    qry.addLine("WHERE P.CODIGO > 0");
    const std::string termo = params.asText("termo_busca");
    if (!termo.empty()) {
        if (params.asText("camerabarras") == "NUMEROS") {
            qry.addLine("AND C.CODBARRA = :TERMO_BUSCA");
            qry.setText("TERMO_BUSCA", termo);
        } else {
            // Without regard to case or accents, whatever the column's character set (of
            // letters: a column of NONE cannot be read as UTF8).
            qry.addLine("AND CAST(P.DESCRICAO AS VARCHAR(8191) CHARACTER SET UTF8) COLLATE "
                        "UNICODE_CI_AI LIKE :TERMO_BUSCA");
            qry.setText("TERMO_BUSCA", "%" + termo + "%");
        }
    }
    qry.addLine("ORDER BY P.DESCRICAO");
    const std::string pagina = params.asText("pagina");
    std::int64_t first = 1;
    if (!pagina.empty() && pagina != "0")
        first = std::max<std::int64_t>(params.asInteger("pagina") * 10 - 9, 1);
    qry.addLine("ROWS " + std::to_string(first) + " TO " + std::to_string(first + 9));
}

} // namespace tallyra::bench
