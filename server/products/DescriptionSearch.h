#pragma once

#include "server/db/ResultRows.h"
#include "server/products/ListingStatement.h"

namespace tallyra::db {
class Connection;
}

namespace tallyra::search {
class DescriptionCopy;
}

namespace tallyra::events {

// One page of a description search (see isDescriptionSearch), on `connection`, as its rows: the
// same rows in the same order as the listing statement gives, found without walking the whole
// description index when the words are rare.
//
// With a search copy, the copy names the products the term can match and the database is
// asked for exactly those (its own condition still applied, so the database decides what is
// shown). Without one, the index is walked only a little way; when the page is not complete
// by then, one pass over the table keeps the matching rows and sorts only those.
tallyra::db::ResultRows searchDescriptions(tallyra::db::Connection& connection,
                                           const ListingRequest& request,
                                           tallyra::search::DescriptionCopy* copy);

} // namespace tallyra::events
