#include "server/session/DatabaseQueue.h"
#include "server/service/SchedulingPolicy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using tallyra::events::DatabaseQueue;

namespace {

void waitUntilWaiting(const DatabaseQueue& queue, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (queue.waiting() < count) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "jobs never queued";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Holds the queue with a job of its own until released.
class Holder {
public:
    explicit Holder(DatabaseQueue& queue)
        : m_thread([&] {
            queue.run([&] {
                m_holding = true;
                while (!m_released)
                    std::this_thread::yield();
            });
        }) {
        while (!m_holding)
            std::this_thread::yield();
    }
    ~Holder() { release(); }
    void release() {
        m_released = true;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::atomic<bool> m_holding = false;
    std::atomic<bool> m_released = false;
    std::thread m_thread;
};

TEST(DatabaseQueue, RunsQueuedJobsInTheOrderTheyCameAndHandsBackResults) {
    DatabaseQueue queue;
    std::vector<int> order;
    std::vector<std::string> results(6);
    std::vector<std::thread> threads;
    Holder holder(queue);
    for (int i = 0; i < 6; ++i) {
        threads.emplace_back([&, i] {
            results[i] = queue.run([&, i] {
                order.push_back(i);
                return "job " + std::to_string(i);
            });
        });
        waitUntilWaiting(queue, static_cast<std::size_t>(i) + 1);
    }
    holder.release();
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(results[i], "job " + std::to_string(i));
    EXPECT_EQ(queue.waiting(), 0u);
}

TEST(DatabaseQueue, AJobsErrorReachesItsOwnCallerOnly) {
    DatabaseQueue queue;
    Holder holder(queue);
    std::string failed, succeeded;
    std::thread failing([&] {
        try {
            queue.run([]() -> int { throw std::runtime_error("conexão perdida"); });
        } catch (const std::runtime_error& e) {
            failed = e.what();
        }
    });
    waitUntilWaiting(queue, 1);
    std::thread fine([&] { succeeded = queue.run([] { return std::string("ok"); }); });
    waitUntilWaiting(queue, 2);
    holder.release();
    failing.join();
    fine.join();
    EXPECT_EQ(failed, "conexão perdida");
    EXPECT_EQ(succeeded, "ok");
    // A job run by its own thread raises to it as well.
    EXPECT_THROW(queue.run([] { throw std::logic_error("x"); }), std::logic_error);
}

TEST(DatabaseQueue, OneJobAtATimeUnderContentionAndNoCallerStarves) {
    DatabaseQueue queue;
    std::atomic<int> inside = 0;
    std::atomic<bool> overlapped = false;
    long counter = 0;
    std::vector<std::thread> threads;
    std::vector<int> done(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                queue.run([&] {
                    if (++inside > 1)
                        overlapped = true;
                    ++counter;
                    --inside;
                });
                ++done[t];
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(counter, 8 * 2000);
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(done[t], 2000) << t;
}

} // namespace

// The hook brackets each thread's turn with the queue, on that thread: a turn runs the jobs
// queued behind its own inside one `enter` and `leave`, a thread whose job another thread ran
// calls neither, and a turn whose job raised still ends with `leave`.
TEST(DatabaseQueue, TheSchedulingHookBracketsEachTurnOnTheThreadThatTakesIt) {
    static thread_local int t_inTurn = 0;
    std::mutex lock;
    std::vector<std::thread::id> turns; // who entered, in order
    std::set<std::thread::id> runners;  // who ran a waiter's job
    std::atomic<int> leaves = 0;
    std::atomic<bool> outsideATurn = false;
    DatabaseQueue queue;
    queue.setSchedulingHook({[&] {
                                 ++t_inTurn;
                                 std::lock_guard guard(lock);
                                 turns.push_back(std::this_thread::get_id());
                             },
                             [&] {
                                 --t_inTurn;
                                 ++leaves;
                             }});
    auto job = [&] {
        if (t_inTurn != 1)
            outsideATurn = true;
        std::lock_guard guard(lock);
        runners.insert(std::this_thread::get_id());
    };

    std::vector<std::thread> waiters;
    {
        Holder holder(queue);
        for (int i = 0; i < 4; ++i) {
            waiters.emplace_back([&] { queue.run(job); });
            waitUntilWaiting(queue, static_cast<std::size_t>(i) + 1);
        }
        std::vector<std::thread::id> waiterIds;
        for (const std::thread& t : waiters)
            waiterIds.push_back(t.get_id());
        holder.release();
        for (std::thread& t : waiters)
            t.join();
        EXPECT_FALSE(outsideATurn);
        EXPECT_EQ(std::set<std::thread::id>(turns.begin(), turns.end()).size(), turns.size())
            << "a thread entered twice";
        for (const std::thread::id& id : runners)
            EXPECT_NE(std::find(turns.begin(), turns.end(), id), turns.end());
        for (const std::thread::id& id : waiterIds) // entered only when it ran jobs itself
            EXPECT_EQ(std::find(turns.begin(), turns.end(), id) != turns.end(),
                      runners.count(id) == 1);
    }
    EXPECT_EQ(leaves, static_cast<int>(turns.size()));

    EXPECT_THROW(queue.run([] { throw std::runtime_error("conexão perdida"); }),
                 std::runtime_error);
    EXPECT_EQ(t_inTurn, 0);
    EXPECT_EQ(leaves, static_cast<int>(turns.size()));
    EXPECT_EQ(turns.back(), std::this_thread::get_id());
}

// A connection thread does not preempt when woken, except while it runs database jobs: then
// every wake-up (a database server's reply) should take the processor at once. The queue is
// given the service's policy as its hook, as the service's set-up does.
TEST(DatabaseQueue, AConnectionThreadRunsJobsScheduledAsAnyOtherThread) {
#ifndef __linux__
    GTEST_SKIP() << "only Linux has such a setting";
#endif
    const DatabaseQueue::SchedulingHook policy{&tallyra::service::startRunningDatabaseJobs,
                                               &tallyra::service::stopRunningDatabaseJobs};
    std::thread([&] {
        tallyra::service::prepareConnectionThread();
        ASSERT_TRUE(tallyra::service::connectionThreadPrepared());
        DatabaseQueue queue;
        queue.setSchedulingHook(policy);
        const bool inJob = queue.run([] { return tallyra::service::connectionThreadPrepared(); });
        EXPECT_FALSE(inJob);
        EXPECT_TRUE(tallyra::service::connectionThreadPrepared());
    }).join();
    // other threads are left as they are
    DatabaseQueue queue;
    queue.setSchedulingHook(policy);
    EXPECT_FALSE(queue.run([] { return tallyra::service::connectionThreadPrepared(); }));
    EXPECT_FALSE(tallyra::service::connectionThreadPrepared());
}
