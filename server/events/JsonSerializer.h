#pragma once

#include <string>
#include <string_view>

namespace tallyra::db {
class Query;
}

namespace tallyra::events {

// Writes the rows of an open query, from where it stands to the last, as the one-line JSON
// text the collector app reads: [{"NAME": value, ...}, ...]. Only writes: the caller runs the
// statement, answers for its errors, and closes the query. A query that is not open raises
// std::logic_error without anything being run.
std::string serializeQuery(tallyra::db::Query& query);

// The text escaping of string values: only blank, letters, digits and ! $ ' ( ) * - . @ _
// pass as they are; everything else is a short escape or \uXXXX (UTF-16, upper-case hex).
void appendEscaped(std::string& out, std::string_view utf8);

// General decimal form: up to 15 significant digits, "." as separator whatever the locale;
// null for a value that is no finite number.
std::string formatNumber(double value);

} // namespace tallyra::events
