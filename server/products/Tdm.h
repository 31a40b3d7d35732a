#pragma once

#include "server/core/QuantityLimit.h"
#include "server/db/ResultRows.h"
#include "server/products/ListingStatement.h"
#include "server/products/ProductRequests.h"

#include <string>

namespace tallyra::db {
class Connection;
} // namespace tallyra::db

namespace tallyra::events {

class DatabaseSession;
class ProductListings;

// The server data module: the three operations on the shop's product database, run on the
// session's one connection (a listing on the listing attachments when given them). Each takes
// its typed request, runs its statements as one job of the session, and answers its rows or
// raises what went wrong: OperationError for a refusal or a failure in the operation's own
// words, the database's DbError as it comes.
class Tdm final {
public:
    explicit Tdm(DatabaseSession& session);
    // Listings go through `listings` (the search copy, the listing attachments) instead.
    Tdm(DatabaseSession& session, ProductListings& listings);
    Tdm(const Tdm&) = delete;
    Tdm& operator=(const Tdm&) = delete;

    // One page of products: the product records the collector lists.
    tallyra::db::ResultRows listarProduto(const ListingRequest& request);
    // Books the movement against the stock as stored and answers the product's row as read
    // back after it. An unknown product is NotFound, and nothing changes.
    tallyra::db::ResultRows AlterarQtde(const Movement& movement);
    // Sets the sale price. An unknown product is NotFound; a price seen that is no longer the
    // product's is PriceChangedError.
    void AlterarPreco(const PriceChange& change);

    // The largest quantity one movement may book ([Servico] QuantidadeMaxima=).
    void setQuantityLimit(double limit) { m_quantityLimit.set(limit); }
    const QuantityLimit& quantityLimit() const { return m_quantityLimit; }

private:
    tallyra::db::ResultRows bookMovement(tallyra::db::Connection& connection,
                                         const Movement& movement);
    void setPrice(tallyra::db::Connection& connection, const PriceChange& change);

    DatabaseSession& m_session;
    ProductListings* m_listings = nullptr;
    QuantityLimit m_quantityLimit;
};

// What a booking that fails answers, whatever went wrong in it. The handhelds show these
// texts as they come, and they are the texts bookings have always failed with: the reply used
// to be written from the booking's query whatever state a failure left it in, so a failure
// before the update ended on a query holding no statement and one at or after the update on
// the update statement read as rows. Both texts are kept, word for word.
inline constexpr const char* kFailedBeforeUpdate = "A consulta não contém instrução SQL";
inline constexpr const char* kFailedUpdate = "A instrução não retorna um conjunto de resultados";

// A product code as the handhelds send it: digits only ("000015"), never a number in another
// form ("1e3", "308.4") that the database would read as some other product. Raises
// OperationError (Failed) naming the code otherwise.
std::string productCode(const std::string& text);

// A sale price is neither negative nor larger than a price can be: raises OperationError
// (Failed) naming the price as sent otherwise.
void checkSalePrice(double price, const std::string& asSent);

} // namespace tallyra::events
