#pragma once

#include "server/db/RowReader.h"

#include <vector>

namespace tallyra::db {

class Query;

// The rows a statement gave, kept as values once its query is closed: what an operation hands
// its caller instead of the open query.
struct ResultRows {
    std::vector<Column> columns;
    std::vector<std::vector<Value>> rows;
};

// The rows of an open query, from where it stands to the last. Only reads: the caller runs the
// statement, answers for its errors, and closes the query. A query that is not open raises
// std::logic_error without anything being run.
ResultRows readRows(Query& query);

} // namespace tallyra::db
