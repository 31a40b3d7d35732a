#include "server/console/TrustReports.h"

#include <algorithm>

namespace tallyra::console {

TrustReports::TrustReports(std::size_t capacity)
    : m_capacity(std::max<std::size_t>(1, capacity)) {}

void TrustReports::told(const std::string& address, bool trusted,
                        std::chrono::system_clock::time_point when) {
    std::lock_guard lock(m_mutex);
    const auto same = std::find_if(m_reports.begin(), m_reports.end(),
                                   [&](const Report& r) { return r.address == address; });
    if (same != m_reports.end()) {
        same->trusted = trusted;
        same->when = when;
        return;
    }
    if (m_reports.size() >= m_capacity)
        m_reports.erase(
            std::min_element(m_reports.begin(), m_reports.end(),
                             [](const Report& a, const Report& b) { return a.when < b.when; }));
    m_reports.push_back({address, trusted, when});
}

std::vector<TrustReports::Report> TrustReports::latest() const {
    std::vector<Report> reports;
    {
        std::lock_guard lock(m_mutex);
        reports = m_reports;
    }
    std::stable_sort(reports.begin(), reports.end(),
                     [](const Report& a, const Report& b) { return a.when > b.when; });
    return reports;
}

} // namespace tallyra::console
