#include "server/products/ProductListings.h"

#include "server/db/Connection.h"
#include "server/db/DbError.h"
#include "server/db/Query.h"
#include "server/products/DescriptionSearch.h"
#include "server/products/ListingStatement.h"
#include "server/search/DescriptionCopy.h"
#include "server/search/DescriptionMatch.h"

namespace tallyra::events {

ProductListings::ProductListings(std::function<void(const std::string&)> log)
    : m_copy(std::move(log)) {}

void ProductListings::configure(const tallyra::db::ConnectionParams& params) {
    m_params = params;
    m_pool.configure(params);
    if (m_started)
        m_copy.start(m_params);
}

void ProductListings::setSchedulingHook(DatabaseQueue::SchedulingHook hook) {
    m_pool.setSchedulingHook(std::move(hook));
}

void ProductListings::start() {
    if (m_started)
        return;
    m_started = true;
    m_copy.start(m_params);
}

void ProductListings::stop() {
    m_started = false;
    m_copy.stop();
}

tallyra::db::ResultRows ProductListings::list(const ListingRequest& request) {
    m_copy.noteListing();
    std::shared_ptr<tallyra::search::DescriptionCopy> copy;
    if (isDescriptionSearch(request))
        copy = m_copy.ready();
    return m_pool.run(
        [&](tallyra::db::Connection& connection) { return page(connection, request, copy.get()); });
}

tallyra::db::ResultRows ProductListings::page(tallyra::db::Connection& connection,
                                              const ListingRequest& request,
                                              tallyra::search::DescriptionCopy* copy) {
    try {
        if (isDescriptionSearch(request))
            return searchDescriptions(connection, request, copy);
        tallyra::db::Query qry(connection);
        // Not a description search: the match is never used.
        buildListingStatement(qry, request, tallyra::search::DescriptionMatch{});
        qry.open();
        return tallyra::db::readRows(qry);
    } catch (const tallyra::db::DbError& e) {
        // A search text longer than the column it is compared with (a barcode beyond CODEAN's,
        // a description beyond PRODUTO's) matches no product: the page is empty, as for any
        // text that matches nothing.
        if (e.sqlState() == "22001")
            return {};
        throw;
    }
}

} // namespace tallyra::events
