/*
 * Counts password checks per client address and holds an address back once it uses up its window.
 * beginCheck() charges a check before it runs, passed() gives the charge back, and held() reports
 * a running hold without charging anything. The state lives in shards picked by address hash, each
 * read and changed only under its own mutex.
 */
#include "server/service/LoginThrottle.h"

#include <functional>

namespace tallyra::service {

namespace {
// Addresses remembered at most, per shard; idle ones are forgotten first.
constexpr std::size_t kMaxAddressesPerShard = 256;
constexpr std::chrono::minutes kSummaryEvery{1};
} // namespace

LoginThrottle::Shard& LoginThrottle::shardOf(const std::string& address) {
    return m_shards[std::hash<std::string>{}(address) % kShards];
}

bool LoginThrottle::beginCheck(const std::string& address, Clock::time_point now) {
    Shard& shard = shardOf(address);
    std::lock_guard lock(shard.mutex);
    // Done before the entry is looked up, since forgetting may erase entries and would leave a
    // reference to one dangling.
    if (shard.entries.size() >= kMaxAddressesPerShard && !shard.entries.count(address))
        forgetIdle(shard, now);
    Entry& e = shard.entries[address];
    if (now < e.heldUntil)
        return false;
    if (now - e.windowStart >= kWindow) {
        e.windowStart = now;
        e.checks = 0;
    }
    // Five charged checks fit in a window; a sixth within the same second starts a two-second
    // hold. By its end the window has expired too, so counting restarts at zero.
    if (e.checks >= kChecksPerWindow) {
        e.heldUntil = now + kPause;
        return false;
    }
    ++e.checks;
    return true;
}

void LoginThrottle::passed(const std::string& address) {
    Shard& shard = shardOf(address);
    std::lock_guard lock(shard.mutex);
    const auto it = shard.entries.find(address);
    // The entry may have been forgotten, or its window restarted, while the check ran; the count
    // must not go below zero.
    if (it != shard.entries.end() && it->second.checks > 0)
        --it->second.checks;
}

bool LoginThrottle::held(const std::string& address, int& summary, Clock::time_point now) {
    summary = 0;
    Shard& shard = shardOf(address);
    std::lock_guard lock(shard.mutex);
    const auto it = shard.entries.find(address);
    if (it == shard.entries.end() || now >= it->second.heldUntil)
        return false;
    Entry& e = it->second;
    ++e.refusedSinceSummary;
    // The first refusal reports 1 at once; if 40 more come within the minute, the next one after
    // it reports 41.
    if (e.summaryStart == Clock::time_point{} || now - e.summaryStart >= kSummaryEvery) {
        summary = e.refusedSinceSummary;
        e.refusedSinceSummary = 0;
        e.summaryStart = now;
    }
    return true;
}

// The caller must hold the shard's mutex.
void LoginThrottle::forgetIdle(Shard& shard, Clock::time_point now) {
    for (auto it = shard.entries.begin(); it != shard.entries.end();) {
        const bool idle = now >= it->second.heldUntil && now - it->second.windowStart >= kWindow;
        it = idle ? shard.entries.erase(it) : std::next(it);
    }
    // Still full: every address is busy at once. Starting over costs a few checks each.
    if (shard.entries.size() >= kMaxAddressesPerShard)
        shard.entries.clear();
}

} // namespace tallyra::service
