#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tallyra::db {

// A statement with its ":NAME" parameters replaced by "?" and the names in the order they
// appear (a name used twice appears twice). Text inside quotes and comments is left alone.
struct PositionalSql {
    std::string sql;
    std::vector<std::string> names; // upper case
};

PositionalSql toPositional(std::string_view sql);

} // namespace tallyra::db
