/*
 * Holds browser sign-ins in one map under one mutex. Opening a session draws its id and token and
 * makes room for it; later requests find it through live(). There is no timer: an expired session
 * stays in the map until it is looked up, closed or swept by the next open().
 */
#include "server/service/BrowserSessions.h"

#include "server/service/Crypto.h"

#include <algorithm>

namespace tallyra::service {
namespace {

// 256 random bits as URL-safe text (Base64url without padding): fits a cookie and a form field
// without escaping.
std::string randomText() {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    const std::vector<unsigned char> bytes = crypto::randomBytes(33); // 264 bits: 44 digits
    std::string text;
    text.reserve(44);
    // 33 bytes make 11 whole groups of three, so the reads stay in range and nothing needs
    // padding. Bytes 255, 0, 0 give digits 63, 48, 0, 0.
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6)
            text += kDigits[(v >> shift) & 63];
    }
    return text;
}

} // namespace

// With a limit of 0, open() would try to erase from an empty map, so 1 is the least.
BrowserSessions::BrowserSessions(std::chrono::seconds idleLimit, std::size_t limit)
    : m_idleLimit(idleLimit)
    , m_limit(std::max<std::size_t>(limit, 1)) {}

BrowserSessions::Opened BrowserSessions::open(const std::string& person, Clock::time_point now) {
    // Drawn before locking: a failure leaves the sessions as they were.
    Opened opened{randomText(), randomText()};
    std::lock_guard lock(m_mutex);
    // Expired ones go first, so that a live session is not ended for room they hold.
    std::erase_if(m_sessions,
                  [&](const auto& item) { return now - item.second.lastUse >= m_idleLimit; });
    if (m_sessions.size() >= m_limit) {
        const auto oldest = std::min_element(
            m_sessions.begin(), m_sessions.end(),
            [](const auto& a, const auto& b) { return a.second.lastUse < b.second.lastUse; });
        m_sessions.erase(oldest);
    }
    m_sessions.emplace(opened.id, Entry{Session{person, opened.token}, now});
    return opened;
}

// The caller must hold m_mutex, and use the pointer only while it does.
BrowserSessions::Entry* BrowserSessions::live(std::string_view id, Clock::time_point now) {
    const auto it = m_sessions.find(std::string(id));
    if (it == m_sessions.end())
        return nullptr;
    if (now - it->second.lastUse >= m_idleLimit) {
        m_sessions.erase(it);
        return nullptr;
    }
    return &it->second;
}

std::optional<BrowserSessions::Session> BrowserSessions::use(std::string_view id,
                                                             Clock::time_point now) {
    std::lock_guard lock(m_mutex);
    Entry* entry = live(id, now);
    if (!entry)
        return std::nullopt;
    // Threads may take their `now` in one order and the lock in another; the last use must not go
    // back.
    entry->lastUse = std::max(entry->lastUse, now);
    return entry->session;
}

bool BrowserSessions::tokenMatches(std::string_view id, std::string_view token,
                                   Clock::time_point now) {
    std::lock_guard lock(m_mutex);
    const Entry* entry = live(id, now);
    // The comparison reads token.size() bytes of both, so the lengths must agree first. This check
    // does not renew the idle time.
    if (!entry || token.size() != entry->session.token.size())
        return false;
    return crypto::equalInConstantTime(
        reinterpret_cast<const unsigned char*>(token.data()),
        reinterpret_cast<const unsigned char*>(entry->session.token.data()), token.size());
}

void BrowserSessions::setIdleLimit(std::chrono::seconds idleLimit) {
    std::lock_guard lock(m_mutex);
    m_idleLimit = idleLimit;
}

void BrowserSessions::close(std::string_view id) {
    std::lock_guard lock(m_mutex);
    m_sessions.erase(std::string(id));
}

void BrowserSessions::closeAllOf(std::string_view person) {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_sessions,
                  [&](const auto& item) { return item.second.session.person == person; });
}

std::size_t BrowserSessions::openCount() const {
    std::lock_guard lock(m_mutex);
    // Expired sessions not yet removed are counted too.
    return m_sessions.size();
}

} // namespace tallyra::service
