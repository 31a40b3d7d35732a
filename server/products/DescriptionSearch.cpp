#include "server/products/DescriptionSearch.h"

#include "server/db/Connection.h"
#include "server/db/Query.h"
#include "server/db/ResultRows.h"
#include "server/products/ListingStatement.h"
#include "server/search/DescriptionCopy.h"
#include "server/search/DescriptionMatch.h"
#include "server/search/SearchCopy.h"
#include "server/search/SearchTerm.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace tallyra::events {

using tallyra::db::Query;
using tallyra::db::ResultRows;
using tallyra::search::DescriptionCopy;

namespace {

// Firebird takes at most 1,500 values in one IN list.
constexpr std::size_t kInListValues = 1500;

// What reading named products costs, in products read by a walk of the description index
// (measured on 100,000 products): each costs about eight (its key looked up, its record read
// on its own, its barcodes joined, the sort), and Firebird tests every row against the whole
// list, so a long list costs more per name.
std::size_t namingCost(std::size_t named) {
    return named * (8 + named / 20);
}
// Without a copy: how many products in description order the walk may read before the rest of
// the page is left to one pass over the table (which costs about as much as walking a tenth
// of the catalogue, so the walk pays only for words found early in the order).
constexpr std::int64_t kWalkReach = 2000;
constexpr std::int64_t kWalkReachPerRow = 40;
constexpr std::int64_t kWalkReachMost = 20000;

ResultRows run(Query& qry) {
    qry.open();
    return tallyra::db::readRows(qry);
}

bool completes(const ResultRows& found, const ListingRows& rows) {
    return static_cast<std::int64_t>(found.rows.size()) == rows.last - rows.first + 1;
}

// "AND P.CODIGO IN (...)". With no code at all it names code 0, which
// the statement never lists: the statement still runs, so the term reaches the database as it
// always does (a term the column's character set cannot hold fails as it did).
std::string codeCondition(std::vector<std::int64_t> codes) {
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    if (codes.empty())
        codes.push_back(0);
    std::string condition = "AND P.CODIGO IN (";
    for (std::size_t i = 0; i < codes.size(); ++i) {
        if (i > 0)
            condition += ',';
        condition += std::to_string(codes[i]);
    }
    return condition + ")";
}

ResultRows withCopy(tallyra::db::Connection& connection, const ListingRequest& request,
                    const ListingRows& rows, DescriptionCopy& copy) {
    tallyra::search::SearchCopy::addProductsAbove(connection, copy);
    const tallyra::search::SearchTerm term(request.term, copy.folding());
    // A few more than the page needs: the copy may name products the database then refuses.
    auto wanted = static_cast<std::size_t>(rows.last);
    wanted += std::max<std::size_t>(16, wanted / 4);
    for (;;) {
        const DescriptionCopy::Candidates candidates = copy.find(term, wanted);
        std::vector<std::string> conditions;
        Query qry(connection);
        // A read of its own moment: a walk of the description index while handhelds book the
        // products it passes must not miss one (read committed could, for a row being changed).
        qry.setReadOnly(true);
        const std::size_t named = candidates.ranked.size() + candidates.unranked.size();
        // Products apart from the order may sort anywhere: then the walk starts at the
        // beginning.
        const bool bounded = candidates.from && candidates.unranked.empty();
        const std::size_t walk = bounded ? candidates.span : candidates.reach;
        if (named <= kInListValues && namingCost(named) <= walk) {
            std::vector<std::int64_t> codes = candidates.ranked;
            codes.insert(codes.end(), candidates.unranked.begin(), candidates.unranked.end());
            conditions.push_back(codeCondition(std::move(codes)));
            if (candidates.before)
                conditions.push_back("AND P.DESCRICAO < :ATE");
            buildDescriptionStatement(qry, request, copy.match(), conditions,
                                      DescriptionOrder::Sorted);
        } else {
            if (bounded)
                conditions.push_back("AND P.DESCRICAO >= :DE");
            if (candidates.before)
                conditions.push_back("AND P.DESCRICAO < :ATE");
            buildDescriptionStatement(qry, request, copy.match(), conditions,
                                      DescriptionOrder::Index);
            if (bounded)
                qry.setText("DE", *candidates.from);
        }
        if (candidates.before)
            qry.setText("ATE", *candidates.before);
        // Every product that matches and sorts before the bound is named, so the rows found
        // are the listing's first rows; once they fill the page, it is the listing's page.
        ResultRows found = run(qry);
        if (!candidates.before || completes(found, rows))
            return found;
        wanted *= 8;
    }
}

ResultRows withoutCopy(tallyra::db::Connection& connection, const ListingRequest& request,
                       const ListingRows& rows) {
    const auto match = tallyra::search::DescriptionMatch::read(connection);
    const std::int64_t reach = rows.last >= kWalkReachMost / kWalkReachPerRow
                                   ? kWalkReachMost
                                   : std::max(rows.last * kWalkReachPerRow, kWalkReach);
    Query probe(connection);
    probe.setReadOnly(true);
    probe.addLine("SELECT FIRST 1 SKIP " + std::to_string(reach) +
                  " P.DESCRICAO FROM PRODUTO P ORDER BY P.DESCRICAO");
    probe.open();
    Query qry(connection);
    qry.setReadOnly(true);
    if (!probe.next()) {
        // The whole catalogue is within reach: the walk it is.
        probe.close();
        buildListingStatement(qry, request, match);
        return run(qry);
    }
    const tallyra::db::Value bound = probe.value(0);
    probe.close();
    if (!bound.isNull) {
        buildDescriptionStatement(qry, request, match, {"AND P.DESCRICAO < :ATE"},
                                  DescriptionOrder::Index);
        qry.setText("ATE", bound.text);
        ResultRows found = run(qry);
        if (completes(found, rows))
            return found;
    }
    buildDescriptionStatement(qry, request, match, {}, DescriptionOrder::Sorted);
    return run(qry);
}

} // namespace

ResultRows searchDescriptions(tallyra::db::Connection& connection, const ListingRequest& request,
                              DescriptionCopy* copy) {
    const ListingRows rows = listingRows(request);
    return copy ? withCopy(connection, request, rows, *copy)
                : withoutCopy(connection, request, rows);
}

} // namespace tallyra::events
