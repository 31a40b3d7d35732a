#pragma once

#include "server/db/ConnectionParams.h"
#include "server/db/ResultRows.h"
#include "server/products/ListingPool.h"
#include "server/products/ListingStatement.h"
#include "server/search/SearchCopy.h"
#include "server/session/DatabaseQueue.h"

#include <functional>
#include <string>

namespace tallyra::db {
class Connection;
}

namespace tallyra::search {
class DescriptionCopy;
}

namespace tallyra::events {

// Answers `listarProduto`: the page of one request, run on an attachment of the listing pool
// (never on the session's connection, which changes keep to themselves), a description
// search through the search copy of the database once it is ready.
class ProductListings final {
public:
    // `log` receives the search copy's lines for the operator.
    explicit ProductListings(std::function<void(const std::string&)> log = {});
    ProductListings(const ProductListings&) = delete;
    ProductListings& operator=(const ProductListings&) = delete;

    // The database to list from; while started, the copy is made again for it.
    void configure(const tallyra::db::ConnectionParams& params);
    // See DatabaseQueue::SchedulingHook: around every listing.
    void setSchedulingHook(DatabaseQueue::SchedulingHook hook);
    // Keeping the search copy: from start() to stop() (the service's active time).
    void start();
    void stop();

    tallyra::db::ResultRows list(const ListingRequest& request);

    // One page on `connection`: the listing statement, or a description search (with the
    // copy when there is one).
    static tallyra::db::ResultRows page(tallyra::db::Connection& connection,
                                        const ListingRequest& request,
                                        tallyra::search::DescriptionCopy* copy);

    tallyra::search::SearchCopy& searchCopy() { return m_copy; }
    const tallyra::search::SearchCopy& searchCopy() const { return m_copy; }
    ListingPool& pool() { return m_pool; }

private:
    ListingPool m_pool;
    tallyra::search::SearchCopy m_copy;
    tallyra::db::ConnectionParams m_params;
    bool m_started = false;
};

} // namespace tallyra::events
