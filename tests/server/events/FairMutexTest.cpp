#include "server/events/FairMutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using tallyra::events::FairMutex;

namespace {

void waitUntilWaiting(const FairMutex& mutex, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (mutex.waiting() < count) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "threads never queued";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

TEST(FairMutex, HandsTheLockOverInTheOrderItWasAskedFor) {
    FairMutex mutex;
    std::vector<int> order;
    std::vector<std::thread> threads;
    mutex.lock();
    for (int i = 0; i < 6; ++i) {
        threads.emplace_back([&mutex, &order, i] {
            std::lock_guard lock(mutex);
            order.push_back(i);
        });
        waitUntilWaiting(mutex, static_cast<std::size_t>(i) + 1);
    }
    mutex.unlock();
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(mutex.waiting(), 0u);
    EXPECT_TRUE(mutex.try_lock()) << "free again once every waiter has had its turn";
    mutex.unlock();
}

TEST(FairMutex, ANewcomerCannotTakeTheLockFromAWaiter) {
    FairMutex mutex;
    mutex.lock();
    std::atomic<bool> checked = false;
    std::thread waiter([&] {
        std::lock_guard lock(mutex);
        // Kept until the newcomer has tried, so a waiter that is quick cannot hide a barge.
        while (!checked)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    waitUntilWaiting(mutex, 1);
    EXPECT_FALSE(mutex.try_lock()) << "held";
    mutex.unlock();
    // Handed straight to the waiter: there is no moment in which it is free to grab.
    const bool grabbed = mutex.try_lock();
    if (grabbed)
        mutex.unlock();
    checked = true;
    waiter.join();
    EXPECT_FALSE(grabbed);
}

TEST(FairMutex, ExcludesUnderContention) {
    FairMutex mutex;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                std::lock_guard lock(mutex);
                ++counter;
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(counter, 8 * 2000);
}
