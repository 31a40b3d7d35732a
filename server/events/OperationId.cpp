/*
 * Takes the optional operation id from a request, passing on only an absent, empty or UUID-shaped
 * value.
 */
#include "server/events/OperationId.h"

#include "server/service/ParamSet.h"

#include <cctype>

namespace tallyra::events {

std::string operationId(const tallyra::service::ParamSet& params) {
    if (!params.contains("ID_OPERACAO"))
        return {};
    const std::string id = params.asText("ID_OPERACAO");
    bool wellFormed = id.size() == 36;
    // Hyphens at 8, 13, 18 and 23 give groups of 8-4-4-4-12; the first mismatch ends the loop.
    for (std::size_t i = 0; wellFormed && i < id.size(); ++i)
        wellFormed = (i == 8 || i == 13 || i == 18 || i == 23)
                         ? id[i] == '-'
                         : std::isxdigit(static_cast<unsigned char>(id[i]));
    // An id sent empty counts as none, not as malformed.
    if (!id.empty() && !wellFormed)
        throw tallyra::service::RequestRefused(400, "ID_OPERACAO inválido: " + id +
                                                        " (esperado um UUID)");
    return id;
}

} // namespace tallyra::events
