// The self-freeing background thread and its blocking hand-offs to the UI thread.
#include "collector/search/TBackgroundThread.h"
#include "tests/collector/support/WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <vector>

#include <QThread>

using tallyra::collector::TBackgroundThread;
using tallyra::testing::waitFor;

namespace {

// The end handler fills this on the UI thread. ended is needed because erro is empty both before
// the end and after a run without error.
struct Outcome {
    bool ended = false;
    std::optional<QString> erro;
};

} // namespace

TEST(BackgroundThread, HandsOffRunOnTheUiThreadInOrderAndTheEndHandlerLast) {
    QObject owner;
    std::vector<int> steps;
    Outcome outcome;
    QThread* const ui = QThread::currentThread();
    TBackgroundThread::Start(
        &owner,
        [&](TBackgroundThread& thread) {
            EXPECT_NE(QThread::currentThread(), ui);
            for (int i = 0; i < 5; ++i) {
                thread.Synchronize([&, i] {
                    EXPECT_EQ(QThread::currentThread(), ui);
                    // The vector needs no lock: it is written on the UI thread while the worker is
                    // blocked in Synchronize, and the worker reads it only after that call
                    // returns.
                    steps.push_back(i);
                });
                // The hand-off has run by the time Synchronize returns.
                EXPECT_EQ(steps.size(), static_cast<std::size_t>(i + 1));
            }
        },
        [&](const std::optional<QString>& erro) {
            EXPECT_EQ(QThread::currentThread(), ui);
            outcome = {true, erro};
        });
    ASSERT_TRUE(waitFor([&] { return outcome.ended; }));
    EXPECT_EQ(steps, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_FALSE(outcome.erro.has_value());
    // The work holds references to this test's locals, so the thread must be finished before they
    // go out of scope.
    EXPECT_TRUE(TBackgroundThread::WaitAll(std::chrono::seconds(30)));
}

TEST(BackgroundThread, AnErrorOfTheWorkOrOfAHandOffEndsTheThreadWithItsText) {
    const struct { bool inHandOff; } cases[] = {{false}, {true}};
    for (const auto& c : cases) {
        QObject owner;
        Outcome outcome;
        bool after = false;
        TBackgroundThread::Start(
            &owner,
            [&](TBackgroundThread& thread) {
                if (c.inHandOff)
                    thread.Synchronize([] { throw std::runtime_error("Campo X inválido"); });
                else
                    throw std::runtime_error("Campo X inválido");
                // Reached only if the error did not leave the work; in the second case this shows
                // that Synchronize raises the hand-off's error again in the worker.
                after = true;
            },
            [&](const std::optional<QString>& erro) {
                outcome = {true, erro};
            });
        ASSERT_TRUE(waitFor([&] { return outcome.ended; }));
        EXPECT_EQ(outcome.erro, std::optional<QString>(QStringLiteral("Campo X inválido")));
        EXPECT_FALSE(after);
    }
    EXPECT_TRUE(TBackgroundThread::WaitAll(std::chrono::seconds(30)));
}

TEST(BackgroundThread, OnceTheOwnerIsGoneHandOffsAndTheEndHandlerAreDropped) {
    // Held by pointer so that the test can destroy the owner while the work is still running.
    auto owner = std::make_unique<QObject>();
    std::atomic<int> stepsRun{0};
    std::atomic<bool> workEnded{false};
    std::atomic<bool> mayGoOn{false};
    bool endHandlerRan = false;
    TBackgroundThread::Start(
        owner.get(),
        [&](TBackgroundThread& thread) {
            thread.Synchronize([&] { ++stepsRun; });
            // Holds the worker until the owner is destroyed, so the second hand-off surely comes
            // after that.
            while (!mayGoOn)
                QThread::msleep(1);
            // The owner is gone now: this hand-off is not run and the work ends here.
            thread.Synchronize([&] { ++stepsRun; });
            workEnded = true;
        },
        [&](const std::optional<QString>&) { endHandlerRan = true; });
    // The order matters: the first hand-off has run, then the owner goes, and only then may the
    // worker go on. Raising the flag before the reset would let the second hand-off race with the
    // destruction.
    ASSERT_TRUE(waitFor([&] { return stepsRun == 1; }));
    owner.reset();
    mayGoOn = true;
    ASSERT_TRUE(TBackgroundThread::WaitAll(std::chrono::seconds(30)));
    // Gives a wrongly queued hand-off or end handler the chance to run before the checks.
    tallyra::testing::settle();
    EXPECT_EQ(stepsRun, 1);
    EXPECT_FALSE(workEnded);
    EXPECT_FALSE(endHandlerRan);
    EXPECT_EQ(TBackgroundThread::Running(), 0);
}
