#pragma once

#include "server/events/QuantityLimit.h"
#include "server/service/ServiceHost.h"

#include <string>
#include <vector>

namespace tallyra::db {
class Connection;
class Transaction;
} // namespace tallyra::db

namespace tallyra::service {
class ParamSet;
}

namespace tallyra::events {

class DatabaseSession;
class ProductListings;
struct JournalEntry;

// The server data module: the three events the service runs on the session's one connection
// to the shop's product database. Each handler reads its parameters, runs its statements as
// one job of the session, and leaves the result text for the reply or raises what the reply
// is to say.
class Tdm final {
public:
    explicit Tdm(DatabaseSession& session);
    // Listings go through `listings` (the search copy, the listing attachments) instead.
    Tdm(DatabaseSession& session, ProductListings& listings);
    Tdm(const Tdm&) = delete;
    Tdm& operator=(const Tdm&) = delete;

    // The three events with their data modes and declared parameters, run on this module.
    std::vector<tallyra::service::EventDefinition> events();

    void DWEventsEventslistarProdutoReplyEvent(const tallyra::service::ParamSet& params,
                                               std::string& result);
    void DWEventsEventsAlterarQtdeReplyEvent(const tallyra::service::ParamSet& params,
                                             std::string& result);
    void DWEventsEventsAlterarPrecoReplyEvent(const tallyra::service::ParamSet& params,
                                              std::string& result);

    // The largest quantity one movement may book ([Servico] QuantidadeMaxima=).
    void setQuantityLimit(double limit) { m_quantityLimit.set(limit); }

private:
    std::string bookMovement(tallyra::db::Connection& connection,
                             const tallyra::service::ParamSet& params, double qtde,
                             const std::string& movimento, const std::string& id);
    void setPrice(tallyra::db::Connection& connection, const tallyra::service::ParamSet& params,
                  const std::string& id);

    DatabaseSession& m_session;
    ProductListings* m_listings = nullptr;
    QuantityLimit m_quantityLimit;
};

} // namespace tallyra::events
