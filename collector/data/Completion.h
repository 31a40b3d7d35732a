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
            if (m_set)
                return;
            m_set = true;
            m_value = std::move(value);
        }
        m_ready.notify_all();
    }

    // Takes the result out, or nothing when it did not arrive within `limit`. Taking (not
    // copying) leaves the caller the only owner of what the worker made.
    std::optional<T> take(std::chrono::milliseconds limit) {
        std::unique_lock lock(m_mutex);
        m_ready.wait_for(lock, limit, [this] { return m_value.has_value(); });
        std::optional<T> value = std::move(m_value);
        m_value.reset();
        return value;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::optional<T> m_value;
    bool m_set = false;
};

} // namespace tallyra::collector
