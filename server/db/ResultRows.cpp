/*
 * Drains an open query into a plain set of columns and rows.
 */
#include "server/db/ResultRows.h"

#include "server/db/Query.h"

#include <stdexcept>

namespace tallyra::db {

ResultRows readRows(Query& query) {
    // next() returns false on a closed query, which would otherwise pass for an empty result.
    if (!query.isOpen())
        throw std::logic_error("A consulta não está aberta");
    ResultRows result;
    result.columns = query.columns();
    while (query.next()) {
        std::vector<Value>& row = result.rows.emplace_back();
        row.reserve(result.columns.size());
        for (std::size_t i = 0; i < result.columns.size(); ++i)
            row.push_back(query.value(i));
    }
    return result;
}

} // namespace tallyra::db
