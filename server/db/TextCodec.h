#pragma once

#include <string>
#include <string_view>

namespace tallyra::db {

// Text stored without a character set comes from older shop systems written in Windows'
// Western code page; bytes that are not valid UTF-8 are read as WIN1252.
std::string win1252ToUtf8(std::string_view bytes);

// Valid UTF-8 as it stands, anything else decoded as WIN1252.
std::string textFromUnknownCharset(std::string_view bytes);

} // namespace tallyra::db
