#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tallyra::text {

// Strict conversions (nothing around the number) that raise std::runtime_error with a text
// naming the refused value. A decimal number takes "." or "," as its one decimal separator,
// whatever the region of the server or of the handheld that wrote it: the two need not
// agree. A number with two separators ("1.234,5", "1,2.5") is refused, since grouping cannot
// be told from a decimal part. An integer must fit in 32 bits.
double parseDecimal(std::string_view text);
std::int64_t parseInteger(std::string_view text);

// Raises the error parseDecimal raises for `text`: for a caller that changed the text before
// reading it and names the value as it was given.
[[noreturn]] void refuseDecimal(std::string_view text);

// A figure for the operator's lines (durations, sizes) as a Brazilian reads it: `decimals`
// places after a decimal comma, no grouping ("0,47", "1234,5"), whatever the C locale says.
std::string formatDecimal(double value, int decimals);

} // namespace tallyra::text
