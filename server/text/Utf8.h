#pragma once

#include <cstddef>
#include <string_view>

namespace tallyra::text {

// Well-formed UTF-8: no cut or overlong sequences, no surrogates, nothing past U+10FFFF.
bool isValidUtf8(std::string_view bytes);

// Characters (code points) of well-formed UTF-8: the bytes that start one.
std::size_t utf8Characters(std::string_view utf8);

// Tabs, line ends, NUL, DEL and the like: nothing a person types into a name or a place.
bool hasControlCharacters(std::string_view text);

} // namespace tallyra::text
