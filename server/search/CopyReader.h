#pragma once

#include "server/search/DescriptionCopy.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tallyra::db {
class Connection;
}

namespace tallyra::search {

// The statements that fill and refresh the search copy. All of them only read, in read-only
// transactions of their own, and touch neither PRODUTO's definition nor its indexes.

// The database cannot have a copy: its product code is not an integer.
class CopyNotPossible : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using ProductText = DescriptionCopy::Product;

// Which database this is and how far its transactions have come. A database restored from a
// backup is a new database: another creation date, and transaction numbers (and with them
// record versions) that start again from low.
struct DatabaseIdentity {
    double created = 0; // days, as the database layer reads timestamps
    std::int64_t nextTransaction = 0;
    std::int64_t oldestActive = 0; // every transaction below it had ended
};

// Every product in the database's description order, into `copy` (then finished). Stops early,
// leaving the copy unfinished, when `keepGoing` answers false. Raises CopyNotPossible when
// CODIGO is not an integer column.
void readAllProducts(tallyra::db::Connection& connection, DescriptionCopy& copy,
                     const std::function<bool()>& keepGoing);

// Products whose code is above `code`, through the primary key.
std::vector<ProductText> readProductsAbove(tallyra::db::Connection& connection, std::int64_t code);

// Products written by transaction `transaction` or a later one (their record version): one
// pass over the table that returns only those rows.
std::vector<ProductText> readProductsWrittenSince(tallyra::db::Connection& connection,
                                                  std::int64_t transaction);

DatabaseIdentity readIdentity(tallyra::db::Connection& connection);

} // namespace tallyra::search
