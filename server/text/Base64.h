#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tallyra::text {

// Standard Base64 with padding and no line breaks.
std::string encodeBase64(std::string_view bytes);

// The bytes of a padded Base64 text, or nothing if it is not one.
std::optional<std::string> decodeBase64(std::string_view text);

} // namespace tallyra::text
