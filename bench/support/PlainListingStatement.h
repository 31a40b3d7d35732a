#pragma once

namespace tallyra::db {
class Query;
}

namespace tallyra::service {
class ParamSet;
}

namespace tallyra::bench {

// The `listarProduto` listing in its plain form (a description compared without regard to case
// or accents, as the service compares it): a left join filtered on its right side and
// the key condition as first written, which Firebird answers by walking every product for a
// barcode and with a bitmap of the whole primary key otherwise. Not used by the service: it
// is the reference the service's own statement (server/products/ListingStatement) is checked
// against by its test and measured beside by the listing benchmark.
void buildPlainListingStatement(tallyra::db::Query& qry, const tallyra::service::ParamSet& params);

} // namespace tallyra::bench
