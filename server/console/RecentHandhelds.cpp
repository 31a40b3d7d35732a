#include "server/console/RecentHandhelds.h"

#include <algorithm>

namespace tallyra::console {

RecentHandhelds::RecentHandhelds(std::size_t capacity)
    : m_capacity(std::max<std::size_t>(capacity, 1)) {}

void RecentHandhelds::heard(const std::string& person, const std::string& address,
                            const std::string& operation,
                            std::chrono::system_clock::time_point when) {
    std::lock_guard lock(m_mutex);
    const auto found = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) {
        return e.person == person && e.address == address;
    });
    if (found != m_entries.end()) {
        found->operation = operation;
        found->last = std::max(found->last, when);
        ++found->requests;
        return;
    }
    if (m_entries.size() >= m_capacity) {
        const auto oldest =
            std::min_element(m_entries.begin(), m_entries.end(),
                             [](const Entry& a, const Entry& b) { return a.last < b.last; });
        m_entries.erase(oldest);
    }
    m_entries.push_back({person, address, operation, when, 1});
}

std::vector<RecentHandhelds::Entry> RecentHandhelds::latest() const {
    std::vector<Entry> entries;
    {
        std::lock_guard lock(m_mutex);
        entries = m_entries;
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.last > b.last; });
    return entries;
}

} // namespace tallyra::console
