#include "server/events/ListingStatement.h"

#include "server/db/Query.h"
#include "server/service/ParamSet.h"

#include <cstdint>
#include <string>

namespace tallyra::events {

void buildListingStatement(tallyra::db::Query& qry, const tallyra::service::ParamSet& params) {
    enum class Filter { None, Barcode, Description };
    const std::string termo = params.asText("termo_busca");
    Filter filter = Filter::None;
    if (!termo.empty())
        filter = params.asText("camerabarras") == "NUMEROS" ? Filter::Barcode : Filter::Description;

    // The shape decides the plan on a large catalogue, not the rows:
    // - A barcode filter on the right side of a left join makes it an inner join anyway, but
    //   Firebird 3 still walks every product in description order and joins each one (a full
    //   pass per scan). Written as an inner join, it starts from CODEAN's barcode index.
    // - "P.CODIGO > 0" would make Firebird build a bitmap of the whole primary-key index on
    //   every request; "+ 0" keeps it a plain row filter, so the first page reads ten rows of
    //   the description index and nothing more.
    qry.close();
    qry.clearSql();
    qry.setReadOnly(true);
    qry.addLine("SELECT  P.CODIGO, P.DESCRICAO, coalesce(P.PR_VENDA,0) as PRECOVENDA, C.CODBARRA, "
                "P.QTD_ATUAL,");
    qry.addLine("coalesce(P.PR_CUSTO,0) as PRECOCUSTO FROM PRODUTO P ");
    if (filter == Filter::Barcode)
        qry.addLine("INNER JOIN CODEAN C ON C.CODPROD = P.CODIGO ");
    else
        qry.addLine("LEFT JOIN CODEAN C ON C.CODPROD = P.CODIGO ");
    qry.addLine("WHERE P.CODIGO + 0 > 0");
    if (filter == Filter::Barcode) {
        qry.addLine("AND C.CODBARRA = :TERMO_BUSCA");
        qry.setText("TERMO_BUSCA", termo);
    } else if (filter == Filter::Description) {
        qry.addLine("AND P.DESCRICAO LIKE :TERMO_BUSCA");
        qry.setText("TERMO_BUSCA", "%" + termo + "%");
    }
    qry.addLine("ORDER BY P.DESCRICAO");

    const std::string pagina = params.asText("pagina");
    if (pagina.empty() || pagina == "0") {
        qry.addLine("ROWS 1 TO 10");
    } else {
        const std::int64_t n = params.asInteger("pagina");
        const std::int64_t first = n * 10 - 9;
        const std::int64_t last = n * 10;
        if (first <= 0)
            qry.addLine("ROWS 1 TO 10");
        else
            qry.addLine("ROWS " + std::to_string(first) + " TO " + std::to_string(last));
    }
}

} // namespace tallyra::events
