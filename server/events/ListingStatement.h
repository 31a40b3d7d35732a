#pragma once

namespace tallyra::db {
class Query;
}

namespace tallyra::service {
class ParamSet;
}

namespace tallyra::events {

// Writes the `listarProduto` statement for one request into `qry` (closed, its old text and
// values cleared): the product columns the collector reads, the search filter chosen by
// `termo_busca` and `camerabarras`, description order and the ten rows of page `pagina`.
// Raises the integer conversion's error for a `pagina` that is not a number.
void buildListingStatement(tallyra::db::Query& qry, const tallyra::service::ParamSet& params);

} // namespace tallyra::events
