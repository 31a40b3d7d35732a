/*
 * Compares two strings byte by byte with A-Z folded to a-z; lengths are compared first, so
 * std::equal never reads past the end of b.
 */
#include "server/text/CaseInsensitive.h"

#include <algorithm>

namespace tallyra::text {

namespace {

char lowerAscii(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

bool equalsIgnoreCase(std::string_view a, std::string_view b) noexcept {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lowerAscii(x) == lowerAscii(y);
           });
}

} // namespace tallyra::text
