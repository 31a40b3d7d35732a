/*
 * Counts open connections per address and in all under one mutex; each admit() that answers true
 * needs one release().
 */
#include "server/service/ConnectionLimits.h"

namespace tallyra::service {

ConnectionLimits::ConnectionLimits(int perAddress, int total)
    : m_perAddress(perAddress)
    , m_total(total) {}

bool ConnectionLimits::admit(const std::string& address) {
    std::lock_guard lock(m_mutex);
    // With a total of 100, an address holding 0 or 1 may still get in at 100 to 124 open; at 125
    // nobody does.
    if (m_open >= m_total + m_total / 4)
        return false;
    const auto held = m_byAddress.find(address);
    const int mine = held == m_byAddress.end() ? 0 : held->second;
    if (mine >= m_perAddress || (m_open >= m_total && mine >= kFew))
        return false;
    ++m_byAddress[address];
    ++m_open;
    return true;
}

void ConnectionLimits::release(const std::string& address) {
    std::lock_guard lock(m_mutex);
    const auto it = m_byAddress.find(address);
    // An address with no count must not lower m_open.
    if (it == m_byAddress.end())
        return;
    --m_open;
    if (--it->second <= 0)
        m_byAddress.erase(it); // addresses come and go: only those with connections are kept
}

} // namespace tallyra::service
