#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace tallyra::events {

// Work on the one database connection: one job at a time, in the order it was asked for.
//
// Requests arrive on the threads of their client connections. A lock handed from thread to
// thread leaves the connection idle at every hand-over while the next thread is woken and
// scheduled (tens of microseconds on a busy machine, as long as a whole fast statement).
// Here the thread that finds the connection free runs its own job and then the jobs queued
// behind it, back to back on its warm thread, while their threads only wait for their results
// and reply. So that its own reply is not held back for long, it runs others' jobs for a
// short while only and then hands the queue to the oldest waiter. No job waits for more than
// the work queued ahead of it.
class DatabaseQueue final {
public:
    // Called on the thread that takes the queue: `enter` before it runs the first job (the
    // queue is its own by then), `leave` once it has run its last and let the queue go, also
    // when a job raised. A thread whose job another thread ran calls neither. The owner uses it
    // to schedule the running thread differently while it works for everyone (the hooks must
    // not raise). Set before the queue is first used.
    struct SchedulingHook {
        std::function<void()> enter;
        std::function<void()> leave;
    };

    DatabaseQueue() = default;
    DatabaseQueue(const DatabaseQueue&) = delete;
    DatabaseQueue& operator=(const DatabaseQueue&) = delete;

    void setSchedulingHook(SchedulingHook hook) { m_hook = std::move(hook); }

    // Runs `work` with the connection to itself, maybe on another thread; answers its result
    // or raises what it raised.
    template <class F> auto run(F&& work) -> std::invoke_result_t<F&> {
        using Work = std::remove_reference_t<F>;
        using Result = std::invoke_result_t<F&>;
        if constexpr (std::is_void_v<Result>) {
            Job job(&invoke<Work>, &work);
            execute(job);
        } else {
            struct Context {
                Work* work;
                std::optional<Result> result;
            } context{&work, std::nullopt};
            Job job(&store<Context>, &context);
            execute(job);
            return std::move(*context.result);
        }
    }

    // Jobs waiting for their turn (for diagnostics and tests).
    std::size_t waiting() const;

    // How long the running thread goes on with others' jobs before it hands over.
    static constexpr std::chrono::microseconds kRunForOthers{2000};

private:
    struct Job {
        Job(void (*c)(void*), void* ctx)
            : call(c)
            , context(ctx) {}
        void (*call)(void*);
        void* context;
        std::exception_ptr error;
        bool done = false;   // run by another thread; the result is in place
        bool runner = false; // handed the queue: run it now
        std::condition_variable wake;
    };

    template <class F> static void invoke(void* work) { (*static_cast<F*>(work))(); }
    template <class C> static void store(void* context) {
        auto* c = static_cast<C*>(context);
        c->result.emplace((*c->work)());
    }

    // Holds the hook's `enter` and `leave` around one thread's turn with the queue.
    class Turn;

    void execute(Job& job);
    static void runOne(Job& job) noexcept;

    SchedulingHook m_hook;

    mutable std::mutex m_mutex;
    bool m_busy = false;
    std::deque<Job*> m_queue; // jobs live on their waiting threads' stacks
};

} // namespace tallyra::events
