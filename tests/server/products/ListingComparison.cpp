/*
 * Compares two replies to the same listing request: the page the service produces and the page of
 * a plain reference statement. Both start from one ParamSet and end as JSON text, which is cut
 * back into rows and compared in a way that allows products with equal descriptions to come in a
 * different order. The catalogue statements at the end supply the ties, wildcards and shared
 * barcodes that make such comparisons hard.
 */
#include "tests/server/products/ListingComparison.h"

#include "bench/support/PlainListingStatement.h"
#include "server/api/DWEvents.h"
#include "server/db/Query.h"
#include "server/json/RowsJson.h"
#include "server/products/ProductListings.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tallyra::testing {

// Texts escape braces and commas, so "}, {" only ever separates rows.
std::vector<std::string> rowsOf(const std::string& reply) {
    std::vector<std::string> rows;
    if (reply.size() < 2 || reply == "[]")
        return rows;
    // Drops the outer brackets. The size check above keeps size() - 2 from wrapping below zero.
    const std::string body = reply.substr(1, reply.size() - 2);
    std::size_t start = 0;
    for (;;) {
        const auto cut = body.find("}, {", start);
        if (cut == std::string::npos) {
            rows.push_back(body.substr(start));
            return rows;
        }
        // The row keeps its closing brace, and the next starts three characters on, past the
        // brace, comma and space. In {"A": 1}, {"A": 2} the cut is at 7, so the first row is
        // characters 0 to 7 and the second starts at 10.
        rows.push_back(body.substr(start, cut + 1 - start));
        start = cut + 3;
    }
}

// Returns the text still escaped, as it stands in the JSON. It relies on PRECOVENDA directly
// following DESCRICAO; when either mark is absent the whole row is returned, so a comparison then
// covers the entire row.
std::string descriptionOf(const std::string& row) {
    const std::string key = "\"DESCRICAO\": \"";
    const auto from = row.find(key);
    const auto to = row.find("\", \"PRECOVENDA\"");
    if (from == std::string::npos || to == std::string::npos)
        return row;
    return row.substr(from + key.size(), to - from - key.size());
}

void expectSameRows(const std::string& reference, const std::string& actual, bool cutAtEdges,
                    const std::string& context) {
    if (reference == actual)
        return;
    const auto want = rowsOf(reference);
    const auto got = rowsOf(actual);
    // The loops below index both lists by the same positions, so a different count must end the
    // function here. ASSERT returns from this helper only, not from the calling test.
    ASSERT_EQ(got.size(), want.size())
        << context << "\nreference: " << reference << "\nactual:    " << actual;
    for (std::size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(descriptionOf(got[i]), descriptionOf(want[i]))
            << context << " row " << i << "\nreference: " << reference << "\nactual:    " << actual;
    // Walks the runs of equal descriptions, whose inner order is left open, and compares each as a
    // sorted set. With cutAtEdges the first and last runs are skipped, because a page boundary may
    // split a tie differently on each side: for descriptions A A B B C only the two B rows are
    // compared in full. Whole listings pass false, so their edge runs are compared too.
    for (std::size_t begin = 0; begin < want.size();) {
        std::size_t end = begin + 1;
        while (end < want.size() && descriptionOf(want[end]) == descriptionOf(want[begin]))
            ++end;
        const bool cut = cutAtEdges && (begin == 0 || end == want.size());
        if (!cut) {
            std::vector<std::string> a(want.begin() + begin, want.begin() + end);
            std::vector<std::string> b(got.begin() + begin, got.begin() + end);
            std::sort(a.begin(), a.end());
            std::sort(b.begin(), b.end());
            EXPECT_EQ(b, a) << context << " rows " << begin << ".." << end - 1;
        }
        begin = end;
    }
}

tallyra::service::ParamSet listingParams(const std::string& termo, const std::string& modo,
                                         const std::string& pagina) {
    static const std::vector<std::string> declared = {"termo_busca", "camerabarras", "pagina"};
    // Built from decoded pairs, so terms reach the statement exactly as written here.
    std::string body;
    auto add = [&](const char* name, const std::string& value) {
        if (!body.empty())
            body += '&';
        body += name;
        body += '=';
        // Every byte is percent-encoded, so an ampersand, plus or percent sign in a term cannot be
        // read as form syntax: 50% becomes %35%30%25. The unsigned type matters, since a negative
        // char from a UTF-8 letter would index outside the hex table.
        for (unsigned char c : value) {
            static const char hex[] = "0123456789ABCDEF";
            body += '%';
            body += hex[c >> 4];
            body += hex[c & 15];
        }
    };
    add("termo_busca", termo);
    add("camerabarras", modo);
    add("pagina", pagina);
    return tallyra::service::ParamSet::parse(body, "", declared);
}

// A null copy makes the service search without one, so the same request can be compared both ways.
std::string servicePage(tallyra::db::Connection& connection,
                        const tallyra::service::ParamSet& params,
                        tallyra::search::DescriptionCopy* copy) {
    return tallyra::json::serializeRows(tallyra::events::ProductListings::page(
        connection, tallyra::api::listingRequest(params), copy));
}

std::string plainPage(tallyra::db::Connection& connection,
                      const tallyra::service::ParamSet& params) {
    tallyra::db::Query qry(connection);
    tallyra::bench::buildPlainListingStatement(qry, params);
    // serializeQuery refuses a query that is not open, so opening it is this function's job.
    qry.open();
    return tallyra::json::serializeQuery(qry);
}

std::vector<std::string> awkwardProducts() {
    std::vector<std::string> sql;
    // The description goes into the SQL as it is, so an apostrophe must arrive doubled. The stock
    // runs from -3 to 3 for codes above zero, 1001 giving -3, but the remainder keeps its sign in
    // C++, so code -5 gives -8.
    auto product = [&](int code, const std::string& description, const char* price) {
        sql.push_back("INSERT INTO PRODUTO (CODIGO, DESCRICAO, PR_VENDA, PR_CUSTO, QTD_ATUAL) "
                      "VALUES (" +
                      std::to_string(code) + ", '" + description + "', " + price + ", 1.5, " +
                      std::to_string(code % 7 - 3) + ")");
    };
    auto barcode = [&](int code, const std::string& value) {
        sql.push_back("INSERT INTO CODEAN (CODPROD, CODBARRA) VALUES (" + std::to_string(code) +
                      ", '" + value + "')");
    };
    // Thirteen products tie on one description. The price is null when the code divides by 3, as
    // for 1002; codes 1004, 1008 and 1012 have only the shared barcode, and 1013 has only its own.
    for (int code = 1001; code <= 1013; ++code) {
        product(code, "LEITE A_B 1L", code % 3 ? "4.99" : "NULL");
        if (code % 4 != 0)
            barcode(code, "7899999" + std::to_string(code) + "1");
        if (code <= 1012)
            barcode(code, "7899999000002"); // shared by twelve tied products
    }
    barcode(1005, "7899999100552"); // a second own barcode
    // The percent sign here and the underscore in A_B are LIKE wildcards, so they show whether a
    // search takes them literally.
    product(1020, "FEIJÃO 50% OFF", "7.99");
    // Twelve barcodes on one product, ending in 00 to 11; the padding keeps them all at 13 digits.
    for (int k = 0; k < 12; ++k)
        barcode(1020, "78999991020" + std::string(k < 10 ? "0" : "") + std::to_string(k));
    // One barcode on products with different descriptions; the last loop gives it to codes 0, -1
    // and -5 as well.
    for (int code : {1001, 1002, 1003, 1020})
        barcode(code, "7899999000001");
    product(1030, "ITEM 100% PURO", "1");
    barcode(1030, "7899999000003");
    barcode(1030, "7899999000003");  // entered twice
    barcode(99999, "7899999000004"); // no such product
    product(1040, "leite a_b 1l", "2");
    product(1041, "", "3");
    product(1042, "PAPEL A4 ''OFÍCIO'' 500FLS", "30");
    product(1043, "feijão fradinho açúcar", "6"); // lower case, with accents
    barcode(1042, "0000000000000");
    // Codes 0 and -1 come with the generated catalogue.
    product(-5, "LEITE A_B 1L", "9");
    for (int code : {0, -1, -5}) {
        barcode(code, "7899999000001");
        barcode(code, "7899999000005"); // only hidden products carry it
    }
    return sql;
}

} // namespace tallyra::testing
