/*
 * Formats cells for a semicolon-separated CSV with decimal commas, quoting text only where a
 * character in it would break the row.
 */
#include "server/events/CsvText.h"

#include <cmath>

#include "server/events/JsonSerializer.h"

namespace tallyra::events {

std::string csvField(const std::string& text) {
    if (text.find_first_of(";\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    // Quotes inside are doubled: 2" tubo is written as "2"" tubo".
    for (char c : text)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string csvNumber(double value) {
    if (!std::isfinite(value))
        return {}; // no number: an empty cell
    std::string text = formatNumber(value);
    for (char& c : text)
        if (c == '.')
            c = ',';
    return text;
}

} // namespace tallyra::events
