#include "server/api/RequestFields.h"

#include "server/core/OperationId.h"

namespace tallyra::api {

std::optional<std::string> optionalText(const tallyra::service::ParamSet& params,
                                        const char* name) {
    if (!params.contains(name))
        return std::nullopt;
    return params.asText(name);
}

std::string operationIdOf(const tallyra::service::ParamSet& params) {
    const std::optional<std::string> id = optionalText(params, "ID_OPERACAO");
    return id ? tallyra::events::operationId(*id) : std::string();
}

} // namespace tallyra::api
