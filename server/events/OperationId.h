#pragma once

#include <string>

namespace tallyra::service {
class ParamSet;
}

namespace tallyra::events {

// The operation id a handheld sends with a change (`ID_OPERACAO`, a UUID), checked before it
// is used: empty when the request has none, refused with 400 when it is not a UUID.
std::string operationId(const tallyra::service::ParamSet& params);

} // namespace tallyra::events
