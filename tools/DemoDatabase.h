#pragma once

#include <cstdint>
#include <string>

namespace tallyra::db {
class Connection;
}

namespace tallyra::demo {

// PRODUTO and CODEAN as a shop's product database has them, plus a few columns the service
// never reads. Indexes are created separately so a bulk load can run before them.
void createSchema(tallyra::db::Connection& connection);
void createIndexes(tallyra::db::Connection& connection);

struct Catalogue {
    int products = 0;
    int barcodes = 0;
};

// Fills the tables with `products` generated products (codes 1..products) plus two that must
// never be listed (codes 0 and -1). The same seed always gives the same rows: Portuguese
// descriptions with accents, commas, slashes and quotes, EAN-13 barcodes (none, one or
// several per product), some null prices and some negative stock.
Catalogue populate(tallyra::db::Connection& connection, int products, std::uint64_t seed);

// The thirteen digits of an EAN-13 whose first twelve are `body` (zero-padded).
std::string ean13(std::uint64_t body);
bool isValidEan13(const std::string& code);

} // namespace tallyra::demo
