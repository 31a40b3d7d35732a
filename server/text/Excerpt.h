#pragma once

#include <string>
#include <string_view>

namespace tallyra::text {

// A value as a refusal names it: whole when short, otherwise its first `maxCharacters`
// characters followed by "…", cut between UTF-8 sequences. A refusal never carries back
// more of what a client sent than a person needs to recognise it.
std::string excerpt(std::string_view value, std::size_t maxCharacters = 40);

} // namespace tallyra::text
