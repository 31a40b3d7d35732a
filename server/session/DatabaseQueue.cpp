#include "server/session/DatabaseQueue.h"

namespace tallyra::events {

class DatabaseQueue::Turn final {
public:
    explicit Turn(const SchedulingHook& hook) noexcept
        : m_hook(hook) {
        if (m_hook.enter)
            m_hook.enter();
    }
    ~Turn() {
        if (m_hook.leave)
            m_hook.leave();
    }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

private:
    const SchedulingHook& m_hook;
};

std::size_t DatabaseQueue::waiting() const {
    std::lock_guard lock(m_mutex);
    return m_queue.size();
}

void DatabaseQueue::runOne(Job& job) noexcept {
    try {
        job.call(job.context);
    } catch (...) {
        job.error = std::current_exception();
    }
}

void DatabaseQueue::execute(Job& job) {
    std::unique_lock lock(m_mutex);
    if (m_busy) {
        m_queue.push_back(&job);
        job.wake.wait(lock, [&] { return job.done || job.runner; });
        if (job.done) {
            if (job.error)
                std::rethrow_exception(job.error);
            return;
        }
    }
    m_busy = true; // ours now, taken or handed over
    const Turn turn(m_hook);

    lock.unlock();
    runOne(job);
    const auto until = std::chrono::steady_clock::now() + kRunForOthers;
    lock.lock();
    while (!m_queue.empty() && std::chrono::steady_clock::now() < until) {
        Job* next = m_queue.front();
        m_queue.pop_front();
        lock.unlock();
        runOne(*next);
        lock.lock();
        // Under the lock: once it is released the waiter may return and its job is gone.
        next->done = true;
        next->wake.notify_one();
    }
    if (m_queue.empty()) {
        m_busy = false;
    } else {
        Job* next = m_queue.front();
        m_queue.pop_front();
        next->runner = true;
        next->wake.notify_one();
    }
    lock.unlock();
    if (job.error)
        std::rethrow_exception(job.error);
}

} // namespace tallyra::events
