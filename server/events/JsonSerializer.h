#pragma once

#include <string>
#include <string_view>

namespace tallyra::db {
class Query;
}

namespace tallyra::events {

// Writes every row of a query as the one-line JSON text the collector app reads:
// [{"NAME": value, ...}, ...]. Opens the query when needed (raising its error when it
// cannot be opened) and leaves it open; the caller owns and closes it.
std::string serializeQuery(tallyra::db::Query& query);

// The text escaping of string values: only blank, letters, digits and ! $ ' ( ) * - . @ _
// pass as they are; everything else is a short escape or \uXXXX (UTF-16, upper-case hex).
void appendEscaped(std::string& out, std::string_view utf8);

// General decimal form: up to 15 significant digits, "." as separator whatever the locale.
std::string formatNumber(double value);

} // namespace tallyra::events
