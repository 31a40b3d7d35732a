#pragma once

#include "server/service/ParamSet.h"

#include <optional>
#include <string>

namespace tallyra::api {

// A field the request may leave out: nothing when it did.
std::optional<std::string> optionalText(const tallyra::service::ParamSet& params, const char* name);

// The request's ID_OPERACAO as the operations keep it; empty when it sent none.
std::string operationIdOf(const tallyra::service::ParamSet& params);

} // namespace tallyra::api
