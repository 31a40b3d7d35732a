#include "server/service/LoginThrottle.h"

namespace tallyra::service {

namespace {
// Addresses remembered at most; idle ones are forgotten first.
constexpr std::size_t kMaxAddresses = 4096;
} // namespace

bool LoginThrottle::beginCheck(const std::string& address, Clock::time_point now) {
    std::lock_guard lock(m_mutex);
    if (m_entries.size() >= kMaxAddresses && !m_entries.count(address))
        forgetIdle(now);
    Entry& e = m_entries[address];
    if (now < e.heldUntil)
        return false;
    if (now - e.windowStart >= kWindow) {
        e.windowStart = now;
        e.checks = 0;
    }
    if (e.checks >= kChecksPerWindow) {
        e.heldUntil = now + kPause;
        return false;
    }
    ++e.checks;
    return true;
}

void LoginThrottle::passed(const std::string& address) {
    std::lock_guard lock(m_mutex);
    const auto it = m_entries.find(address);
    if (it != m_entries.end() && it->second.checks > 0)
        --it->second.checks;
}

void LoginThrottle::forgetIdle(Clock::time_point now) {
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        const bool idle = now >= it->second.heldUntil && now - it->second.windowStart >= kWindow;
        it = idle ? m_entries.erase(it) : std::next(it);
    }
    // Still full: every address is busy at once. Starting over costs a few checks each.
    if (m_entries.size() >= kMaxAddresses)
        m_entries.clear();
}

} // namespace tallyra::service
