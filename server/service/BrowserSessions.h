#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tallyra::service {

// The sign-ins of people using the service from a browser. A session is known by a random
// value the browser keeps in a cookie; each also has a second random value, its token, that a
// page of ours sends with every change: another site can make the browser send the cookie, but
// cannot read the token. A session ends when its person signs out, or when it has not been used
// for the idle limit. Safe to use from the service's threads at once.
class BrowserSessions final {
public:
    using Clock = std::chrono::steady_clock;

    struct Opened {
        std::string id;    // the cookie's value
        std::string token; // what the pages send with a change
    };

    struct Session {
        std::string person;
        std::string token;
    };

    // At most `limit` sessions are kept: a new one past it ends the one unused the longest.
    explicit BrowserSessions(std::chrono::seconds idleLimit = std::chrono::minutes(30),
                             std::size_t limit = 1000);

    // A new session for `person` (whose password was just checked). Raises
    // std::runtime_error when the system gives no random bytes.
    Opened open(const std::string& person, Clock::time_point now = Clock::now());

    // The session of `id` if it is open and was used within the idle limit; using it starts
    // the idle time again.
    std::optional<Session> use(std::string_view id, Clock::time_point now = Clock::now());

    // Whether `token` is the token of the open session `id` (compared in constant time).
    bool tokenMatches(std::string_view id, std::string_view token,
                      Clock::time_point now = Clock::now());

    // Sessions unused for longer than `idleLimit` end from now on.
    void setIdleLimit(std::chrono::seconds idleLimit);

    void close(std::string_view id);
    // Ends every session of `person` (a password changed, a person removed).
    void closeAllOf(std::string_view person);

    std::size_t openCount() const;

private:
    struct Entry {
        Session session;
        Clock::time_point lastUse;
    };

    // The entry of `id` if still within the idle limit; an expired one is removed.
    Entry* live(std::string_view id, Clock::time_point now);

    std::chrono::seconds m_idleLimit;
    std::size_t m_limit;
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, Entry> m_sessions;
};

} // namespace tallyra::service
