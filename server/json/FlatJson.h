#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tallyra::json {

// The fields of a JSON object as the command line shows them: texts unescaped (UTF-8), numbers,
// true, false and null as written; a nested array or object is kept as its JSON text. Nothing
// for a text that is not one object.
std::optional<std::map<std::string, std::string>> readFlatJson(std::string_view json);

} // namespace tallyra::json
