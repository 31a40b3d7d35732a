#pragma once

#include <string>

namespace tallyra::events {

// The operation id a handheld sends with a change (`ID_OPERACAO`, a UUID), checked before it
// is used and written in small letters: empty for an empty text, refused (InvalidInput) when
// it is not a UUID.
std::string operationId(std::string id);

} // namespace tallyra::events
