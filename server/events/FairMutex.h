#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

namespace tallyra::events {

// A mutex that is handed over in the order it was asked for. With a plain mutex a thread that
// has just arrived often wins against one that has been waiting, so under load some requests
// waited seconds while most were answered in milliseconds. Here unlock() gives the lock
// straight to the longest waiter, which bounds every wait by the work queued ahead of it.
// Meets the standard Lockable requirements, so std::lock_guard and std::unique_lock work.
class FairMutex {
public:
    FairMutex() = default;
    FairMutex(const FairMutex&) = delete;
    FairMutex& operator=(const FairMutex&) = delete;

    void lock();
    bool try_lock();
    void unlock();

    // Threads waiting for their turn (for diagnostics and tests).
    std::size_t waiting() const;

private:
    // Lives on the waiting thread's stack; only touched under m_state.
    struct Waiter {
        std::condition_variable turn;
        bool granted = false;
    };

    mutable std::mutex m_state;
    bool m_locked = false;
    std::deque<Waiter*> m_waiters;
};

} // namespace tallyra::events
