#pragma once

#include "server/db/Connection.h"

namespace tallyra::events::schema {

// What the database's own catalogue says of the tables ours add, so that creating them, or a
// column a later version added, happens once on any database.
bool tableExists(tallyra::db::Connection& connection, const char* table);
bool columnExists(tallyra::db::Connection& connection, const char* table, const char* column);
bool indexExists(tallyra::db::Connection& connection, const char* index);

} // namespace tallyra::events::schema
