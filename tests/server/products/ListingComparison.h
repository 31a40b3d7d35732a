#pragma once

#include "server/service/ParamSet.h"

#include <string>
#include <vector>

namespace tallyra::db {
class Connection;
}

namespace tallyra::search {
class DescriptionCopy;
}

namespace tallyra::testing {

// Comparing listings with the plain listing statement (left join, primary-key condition), the
// reference every way of making a page is held to.

// The reply's rows as their JSON texts.
std::vector<std::string> rowsOf(const std::string& reply);
std::string descriptionOf(const std::string& row);

// Rows equal byte for byte, except that rows tied in description may come in another order.
// A tie group cut by an edge of the reply (`cutAtEdges`: a page of a longer listing) may hold
// other members of the group, so there only the descriptions are compared; the whole listing
// compares those groups in full.
void expectSameRows(const std::string& reference, const std::string& actual, bool cutAtEdges,
                    const std::string& context);

// A `listarProduto` request with these values, exactly as written (percent-encoded).
tallyra::service::ParamSet listingParams(const std::string& termo, const std::string& modo,
                                         const std::string& pagina);

// The page the service's listing gives on `connection` (with `copy` when there is one), as
// the reply's text.
std::string servicePage(tallyra::db::Connection& connection,
                        const tallyra::service::ParamSet& params,
                        tallyra::search::DescriptionCopy* copy);

// The page the plain statement gives.
std::string plainPage(tallyra::db::Connection& connection,
                      const tallyra::service::ParamSet& params);

// Rows a generated catalogue rarely has (INSERT statements): many products with one
// description (more than a page), one product with more barcodes than a page, barcodes shared
// between products, a barcode entered twice, a barcode of a missing product, hidden codes (0
// and below) carrying the same descriptions and barcodes, LIKE wildcards and letter case in
// the descriptions, and an empty description.
std::vector<std::string> awkwardProducts();

} // namespace tallyra::testing
