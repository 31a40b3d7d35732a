#pragma once

#include <string_view>

namespace tallyra::text {

// Well-formed UTF-8: no cut or overlong sequences, no surrogates, nothing past U+10FFFF.
bool isValidUtf8(std::string_view bytes);

} // namespace tallyra::text
