#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tallyra::db {
class Query;
}

namespace tallyra::search {
class DescriptionMatch;
}

namespace tallyra::events {

// How a listing searches: the description (the handhelds send "ALFA", or nothing before their
// first choice) or the barcode ("NUMEROS").
enum class SearchMode { Description, Barcode };

// One page of products: `term` (empty lists every product) searched as `mode`, page `page`
// (0 or less: the first; n: rows 10n-9 to 10n).
struct ListingRequest {
    std::string term;
    SearchMode mode = SearchMode::Description;
    std::int64_t page = 0;
};

// Writes the `listarProduto` statement for one request into `qry` (closed, its old text and
// values cleared): the product columns the collector reads, the search filter chosen by the
// term and the mode (a description compared as `match` says), description order and the ten
// rows of the page.
void buildListingStatement(tallyra::db::Query& qry, const ListingRequest& request,
                           const tallyra::search::DescriptionMatch& match);

// True when the request searches descriptions (a term, and a mode other than "NUMEROS").
bool isDescriptionSearch(const ListingRequest& request);

// The rows of the page, as the statement's ROWS clause names them.
struct ListingRows {
    std::int64_t first = 1;
    std::int64_t last = 10;
};
ListingRows listingRows(const ListingRequest& request);

// How a description statement orders its rows. `Index`: by description alone, which Firebird
// answers by walking the description index and stops once the page is complete. `Sorted`: by
// description and then as the index holds equal descriptions (by record), which Firebird can
// only answer by reading the rows its conditions select and sorting the matching ones: the
// same rows in the same order, without the walk.
enum class DescriptionOrder { Index, Sorted };

// The description search's statement with `conditions` (lines starting with "AND") after its
// own, in `order`; the caller binds the parameters its conditions name.
void buildDescriptionStatement(tallyra::db::Query& qry, const ListingRequest& request,
                               const tallyra::search::DescriptionMatch& match,
                               const std::vector<std::string>& conditions, DescriptionOrder order);

} // namespace tallyra::events
