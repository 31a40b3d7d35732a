#pragma once

#include <string>
#include <string_view>

namespace tallyra::json {

// The text escaping of the query results the handhelds read: only blank, letters, digits and
// ! $ ' ( ) * - . @ _ pass as they are; everything else is a short escape or \uXXXX (UTF-16,
// upper-case hex), so the text leaves as plain ASCII.
void appendEscaped(std::string& out, std::string_view utf8);

// The escaping of the plain replies: UTF-8 as it is, with only what JSON requires escaped
// (the quote, the backslash, control characters as \u00XX).
void appendPlainEscaped(std::string& out, std::string_view utf8);

// General decimal form: up to 15 significant digits, "." as separator whatever the locale;
// null for a value that is no finite number.
std::string formatNumber(double value);

} // namespace tallyra::json
