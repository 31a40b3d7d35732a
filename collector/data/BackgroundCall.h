#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

class QObject;

namespace tallyra::collector {

// Runs a blocking call of the data module on a pool thread and hands its result to the UI
// thread in one step:
//
//     callInBackground(screen,
//         [termo] { return fetch(termo); },                  // on a pool thread
//         [screen](Page page) { screen->show(page); });      // on the UI thread
//
// The receiver may be destroyed at any time; from then on the result is dropped and `done`
// does not run. The call itself reaches nothing of the receiver: it works on the values it
// was given, and `done` is the only way back.
//
// UI thread only (start, running, waitAll).
class BackgroundCall final {
public:
    // Starts `work` on a pool thread; once it has returned, `deliver` (the closure it made)
    // runs on the UI thread unless receiver is gone by then.
    static void start(QObject* receiver, std::function<std::function<void()>()> work);

    // Calls started and not yet delivered or dropped.
    static int running();
    // Processes events until every call has been delivered or dropped, or until limit has
    // passed. True when none is left.
    static bool waitAll(std::chrono::milliseconds limit);
};

template <typename Work, typename Done>
void callInBackground(QObject* receiver, Work work, Done done) {
    BackgroundCall::start(
        receiver, [work = std::move(work), done = std::move(done)]() -> std::function<void()> {
            auto result = std::make_shared<decltype(work())>(work());
            return [done, result] {
                done(std::move(*result));
            };
        });
}

} // namespace tallyra::collector
