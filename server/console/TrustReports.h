#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace tallyra::console {

// Whether the browsers of the handhelds trust the service's certificate, as each page told it
// (a page loaded after tapping through the browser's warning cannot keep itself for use without
// network). Anyone may tell, so nothing here is a secret and the record is bounded: past
// `capacity` addresses, the one heard from longest ago is forgotten.
class TrustReports final {
public:
    struct Report {
        std::string address; // the browser's address
        bool trusted = false;
        std::chrono::system_clock::time_point when;
    };

    static constexpr std::size_t kDefaultCapacity = 100;

    explicit TrustReports(std::size_t capacity = kDefaultCapacity);

    void told(const std::string& address, bool trusted,
              std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

    // The latest report of each address, newest first.
    std::vector<Report> latest() const;

private:
    std::size_t m_capacity;
    mutable std::mutex m_mutex;
    std::vector<Report> m_reports;
};

} // namespace tallyra::console
