#include "server/core/OperationId.h"

#include "server/core/OperationError.h"
#include "server/text/Excerpt.h"

#include <cctype>

namespace tallyra::events {

std::string operationId(std::string id) {
    bool wellFormed = id.size() == 36;
    for (std::size_t i = 0; wellFormed && i < id.size(); ++i)
        wellFormed = (i == 8 || i == 13 || i == 18 || i == 23)
                         ? id[i] == '-'
                         : std::isxdigit(static_cast<unsigned char>(id[i]));
    if (!id.empty() && !wellFormed)
        throw tallyra::core::OperationError(tallyra::core::ErrorKind::InvalidInput,
                                            "ID_OPERACAO inválido: " + tallyra::text::excerpt(id) +
                                                " (esperado um UUID)");
    // A UUID is the same in capitals: a resend written otherwise is still the same change.
    for (char& c : id)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return id;
}

} // namespace tallyra::events
