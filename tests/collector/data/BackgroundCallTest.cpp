// A data call on a pool thread and its one hand-over to the UI thread.
#include "collector/data/BackgroundCall.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QThread>

using tallyra::collector::BackgroundCall;
using tallyra::collector::callInBackground;

TEST(BackgroundCall, TheWorkRunsOffTheUiThreadAndItsResultArrivesOnItOnce) {
    // Created on the test's thread, so that is the thread the result must arrive on.
    QObject receiver;
    QThread* workThread = nullptr;
    std::vector<QThread*> deliveredOn;
    std::vector<int> results;
    callInBackground(
        &receiver,
        [&workThread] {
            workThread = QThread::currentThread();
            return std::vector<int>{1, 2, 3};
        },
        [&](std::vector<int> result) {
            deliveredOn.push_back(QThread::currentThread());
            results = std::move(result);
        });
    // No event loop runs here, so waitAll has to see the hand-over through as well as the work. It
    // also keeps the locals captured by reference alive until both are done.
    ASSERT_TRUE(BackgroundCall::waitAll(std::chrono::seconds(20)));
    EXPECT_NE(workThread, QThread::currentThread());
    // Exactly one delivery; the assertion also guards the index below.
    ASSERT_EQ(deliveredOn.size(), 1u);
    EXPECT_EQ(deliveredOn[0], QThread::currentThread());
    EXPECT_EQ(results, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(BackgroundCall::running(), 0);
}

TEST(BackgroundCall, OnceTheReceiverIsGoneTheResultIsDropped) {
    auto receiver = std::make_unique<QObject>();
    // Holds the work back until the receiver is gone, which makes the order certain instead of a
    // race. Atomic because the pool thread reads it while the test's thread writes it.
    std::atomic<bool> release{false};
    bool delivered = false;
    callInBackground(
        receiver.get(),
        [&release] {
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return 7;
        },
        [&delivered](int) { delivered = true; });
    EXPECT_EQ(BackgroundCall::running(), 1);
    // The receiver must go before the release, or the result could be delivered in time.
    receiver.reset();
    release = true;
    ASSERT_TRUE(BackgroundCall::waitAll(std::chrono::seconds(20)));
    EXPECT_FALSE(delivered);
}
