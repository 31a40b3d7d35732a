#include "server/journal/CsvText.h"

#include <cmath>
#include <string_view>

#include "server/json/JsonText.h"

namespace tallyra::events {

std::string csvField(const std::string& raw) {
    // A cell a spreadsheet would run as a formula ("=1+1", "+SOMA(1;2)", "@SOMA(1;2)") is
    // written as text: an apostrophe before it, as a person typing it would.
    const bool formula =
        !raw.empty() && std::string_view("=+-@\t\r").find(raw.front()) != std::string_view::npos;
    const std::string text = formula ? "'" + raw : raw;
    if (text.find_first_of(";\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string csvNumber(double value) {
    if (!std::isfinite(value))
        return {}; // no number: an empty cell
    std::string text = tallyra::json::formatNumber(value);
    for (char& c : text)
        if (c == '.')
            c = ',';
    return text;
}

} // namespace tallyra::events
