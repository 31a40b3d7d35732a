#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace tallyra::collector {

// A one-shot result handed from the worker thread to a caller that blocks on it. Shared
// through a shared_ptr so a result that arrives after the caller gave up lands harmlessly.
template <typename T> class Completion final {
public:
    void set(T value) {
        {
            std::lock_guard lock(m_mutex);
            if (m_value)
                return;
            m_value = std::move(value);
        }
        m_ready.notify_all();
    }

    // The result, or nothing when it did not arrive within `limit`.
    std::optional<T> waitFor(std::chrono::milliseconds limit) {
        std::unique_lock lock(m_mutex);
        m_ready.wait_for(lock, limit, [this] { return m_value.has_value(); });
        return m_value;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::optional<T> m_value;
};

} // namespace tallyra::collector
