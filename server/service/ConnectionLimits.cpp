#include "server/service/ConnectionLimits.h"

namespace tallyra::service {

ConnectionLimits::ConnectionLimits(int perAddress, int total)
    : m_perAddress(perAddress)
    , m_total(total) {}

bool ConnectionLimits::admit(const std::string& address) {
    std::lock_guard lock(m_mutex);
    if (m_open >= m_total)
        return false;
    int& mine = m_byAddress[address];
    if (mine >= m_perAddress) {
        return false; // the address holds connections, so its entry stays
    }
    ++mine;
    ++m_open;
    return true;
}

void ConnectionLimits::release(const std::string& address) {
    std::lock_guard lock(m_mutex);
    const auto it = m_byAddress.find(address);
    if (it == m_byAddress.end())
        return;
    --m_open;
    if (--it->second <= 0)
        m_byAddress.erase(it); // addresses come and go: only those with connections are kept
}

} // namespace tallyra::service
