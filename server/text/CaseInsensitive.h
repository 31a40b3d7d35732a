#pragma once

#include <string_view>

namespace tallyra::text {

// Names as the ini file, HTTP, form parameters and Firebird compare them: equal when they
// differ only in the case of ASCII letters. Other bytes (UTF-8 included) compare as they are,
// whatever the process's locale.
bool equalsIgnoreCase(std::string_view a, std::string_view b) noexcept;

} // namespace tallyra::text
