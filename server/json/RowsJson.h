#pragma once

#include "server/db/ResultRows.h"

#include <string>

namespace tallyra::db {
class Query;
}

namespace tallyra::json {

// Writes rows as the one-line JSON text the collector app reads: [{"NAME": value, ...}, ...],
// values by their column's kind, texts escaped as appendEscaped does.
std::string serializeRows(const tallyra::db::ResultRows& rows);

// The rows of an open query, from where it stands to the last, written as above. Only reads:
// the caller runs the statement, answers for its errors, and closes the query. A query that is
// not open raises std::logic_error without anything being run.
std::string serializeQuery(tallyra::db::Query& query);

} // namespace tallyra::json
