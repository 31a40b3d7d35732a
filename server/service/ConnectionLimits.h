#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tallyra::service {

// How many client connections the service holds, per address and in all: each one is a thread,
// so a client opening connections without end (or keeping many open by sending slowly) would
// otherwise take the memory and the threads of every handheld. A connection beyond either bound
// is refused as it arrives; the others go on.
//
// Clients at a few addresses holding many connections each could fill the total and lock every
// new handheld out. So once the total is reached, an address holding fewer than kFew
// connections (a handheld holds one or two) is still let in, up to a quarter more than the
// total; only those holding more are refused.
class ConnectionLimits final {
public:
    static constexpr int kFew = 2;

    ConnectionLimits(int perAddress, int total);
    ConnectionLimits(const ConnectionLimits&) = delete;
    ConnectionLimits& operator=(const ConnectionLimits&) = delete;

    // Counts a connection from `address`: false (and nothing counted) when the address, or the
    // service, already holds as many as it may.
    bool admit(const std::string& address);
    // A connection admitted from `address` has ended.
    void release(const std::string& address);

private:
    const int m_perAddress;
    const int m_total;
    std::mutex m_mutex;
    int m_open = 0;
    std::unordered_map<std::string, int> m_byAddress;
};

} // namespace tallyra::service
