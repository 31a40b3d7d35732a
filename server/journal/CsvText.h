#pragma once

#include <string>

namespace tallyra::events {

// Fields of a CSV as a Brazilian spreadsheet opens it (";" between fields).

// The text as it is, or quoted (inner quotes doubled) when it holds ";", a quote or a line end;
// a text a spreadsheet would take for a formula (starting with = + - @) gets an apostrophe
// before it.
std::string csvField(const std::string& text);

// The general decimal form with a decimal comma (2,5; -3; 1234,75), never grouped.
std::string csvNumber(double value);

} // namespace tallyra::events
