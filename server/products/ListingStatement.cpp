#include "server/products/ListingStatement.h"

#include "server/db/Query.h"
#include "server/search/DescriptionMatch.h"

#include <cstdint>
#include <string>

namespace tallyra::events {

namespace {

enum class Filter { None, Barcode, Description };

Filter filterOf(const ListingRequest& request) {
    if (request.term.empty())
        return Filter::None;
    return request.mode == SearchMode::Barcode ? Filter::Barcode : Filter::Description;
}

// Everything up to the search's own condition.
void addSelect(tallyra::db::Query& qry, const ListingRequest& request, Filter filter,
               const tallyra::search::DescriptionMatch& match) {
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
    const std::string& termo = request.term;
    if (filter == Filter::Barcode) {
        qry.addLine("AND C.CODBARRA = :TERMO_BUSCA");
        qry.setText("TERMO_BUSCA", termo);
    } else if (filter == Filter::Description) {
        qry.addLine(match.condition());
        qry.setText("TERMO_BUSCA", "%" + termo + "%");
    }
}

void addRows(tallyra::db::Query& qry, const ListingRequest& request) {
    const ListingRows rows = listingRows(request);
    qry.addLine("ROWS " + std::to_string(rows.first) + " TO " + std::to_string(rows.last));
}

} // namespace

ListingRows listingRows(const ListingRequest& request) {
    const std::int64_t n = request.page;
    if (n == 0)
        return {};
    const std::int64_t first = n * 10 - 9;
    if (first <= 0)
        return {};
    return {first, n * 10};
}

bool isDescriptionSearch(const ListingRequest& request) {
    return filterOf(request) == Filter::Description;
}

void buildListingStatement(tallyra::db::Query& qry, const ListingRequest& request,
                           const tallyra::search::DescriptionMatch& match) {
    addSelect(qry, request, filterOf(request), match);
    qry.addLine("ORDER BY P.DESCRICAO");
    addRows(qry, request);
}

void buildDescriptionStatement(tallyra::db::Query& qry, const ListingRequest& request,
                               const tallyra::search::DescriptionMatch& match,
                               const std::vector<std::string>& conditions, DescriptionOrder order) {
    addSelect(qry, request, Filter::Description, match);
    for (const std::string& condition : conditions)
        qry.addLine(condition);
    // Equal descriptions sit in the index in the order of their record numbers, and a
    // product's barcodes are joined in the order of theirs: sorting by both record numbers
    // after the description gives the rows in the very order of the index walk. A record's key
    // holds its number low byte first; reversed, the key sorts as the number does.
    qry.addLine(order == DescriptionOrder::Index
                    ? "ORDER BY P.DESCRICAO"
                    : "ORDER BY P.DESCRICAO, REVERSE(P.RDB$DB_KEY), REVERSE(C.RDB$DB_KEY)");
    addRows(qry, request);
}

} // namespace tallyra::events
