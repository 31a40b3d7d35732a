#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace tallyra::console {

// Who has been talking to the service: the latest request of each handheld address and person,
// told by every request on its own thread and read by the console. Bounded: past `capacity`
// pairs, the one heard from longest ago is forgotten, so a network full of strangers cannot
// make it grow.
class RecentHandhelds final {
public:
    struct Entry {
        std::string person;
        std::string address;
        std::string operation; // the request's operation (e.g. listarProduto)
        std::chrono::system_clock::time_point last;
        std::size_t requests = 0; // since the service started hearing from this pair
    };

    static constexpr std::size_t kDefaultCapacity = 200;

    explicit RecentHandhelds(std::size_t capacity = kDefaultCapacity);

    void heard(const std::string& person, const std::string& address, const std::string& operation,
               std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

    // Newest first.
    std::vector<Entry> latest() const;

private:
    std::size_t m_capacity;
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries; // a few hundred at most: a scan is cheaper than an index
};

} // namespace tallyra::console
