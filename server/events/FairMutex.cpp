#include "server/events/FairMutex.h"

namespace tallyra::events {

void FairMutex::lock() {
    std::unique_lock state(m_state);
    if (!m_locked && m_waiters.empty()) {
        m_locked = true;
        return;
    }
    Waiter self;
    m_waiters.push_back(&self);
    self.turn.wait(state, [&self] { return self.granted; });
    // unlock() left m_locked set: ownership passed without a moment of being free.
}

bool FairMutex::try_lock() {
    std::lock_guard state(m_state);
    if (m_locked || !m_waiters.empty())
        return false;
    m_locked = true;
    return true;
}

void FairMutex::unlock() {
    std::lock_guard state(m_state);
    if (m_waiters.empty()) {
        m_locked = false;
        return;
    }
    Waiter* next = m_waiters.front();
    m_waiters.pop_front();
    next->granted = true;
    // Notified under m_state: the waiter cannot leave wait(), and take its condition variable
    // with it, before this returns.
    next->turn.notify_one();
}

std::size_t FairMutex::waiting() const {
    std::lock_guard state(m_state);
    return m_waiters.size();
}

} // namespace tallyra::events
