#pragma once

#include <array>
#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tallyra::service {

// Bounds the password checks one client address can make the server run. Each check costs a
// full PBKDF2 (tens of milliseconds of CPU), so a client guessing passwords would otherwise
// take the cores from every handheld. An address gets a few checks a second; beyond that it
// is refused at once, without a check, for a short pause. Other addresses are never held back,
// nor do they wait for a held one: addresses are spread over locks of their own, so a flood
// from one address contends with few others.
class LoginThrottle final {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr int kChecksPerWindow = 5;
    static constexpr std::chrono::milliseconds kWindow{1000};
    static constexpr std::chrono::milliseconds kPause{2000};

    // Asks for one password check from `address`: false while the address is held back.
    // A check that is granted counts against the address until it is known to have passed.
    bool beginCheck(const std::string& address, Clock::time_point now = Clock::now());
    // The check granted last turned out right: it does not count against the address.
    void passed(const std::string& address);
    // Whether `address` is held back now; a request refused so is counted, and once a minute
    // per address `summary` gets how many were refused since the last time (0 otherwise), for
    // one log line instead of one per refusal.
    bool held(const std::string& address, int& summary, Clock::time_point now = Clock::now());

private:
    struct Entry {
        Clock::time_point windowStart;
        Clock::time_point heldUntil;
        int checks = 0;
        Clock::time_point summaryStart;
        int refusedSinceSummary = 0;
    };
    struct Shard {
        std::mutex mutex;
        std::unordered_map<std::string, Entry> entries;
    };
    static constexpr std::size_t kShards = 16;
    Shard& shardOf(const std::string& address);
    static void forgetIdle(Shard& shard, Clock::time_point now);

    std::array<Shard, kShards> m_shards;
};

} // namespace tallyra::service
