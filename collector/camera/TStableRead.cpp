#include "collector/camera/TStableRead.h"

namespace tallyra::collector {

std::optional<QString> TStableRead::feed(const QString& code) {
    if (!code.isEmpty() && code == m_last)
        return code;
    // A frame without a code breaks the run as much as a different code does.
    m_last = code;
    return std::nullopt;
}

} // namespace tallyra::collector
