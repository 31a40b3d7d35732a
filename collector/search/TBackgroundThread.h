#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include <QPointer>
#include <QString>
#include <QThread>

namespace tallyra::collector {

// A background thread that frees itself when done, for work that reaches a screen only through
// blocking hand-offs to the UI thread:
//
//     TBackgroundThread::Start(screen,
//         [](TBackgroundThread& thread) {
//             const Page page = fetch();                     // on the thread
//             thread.Synchronize([&] { screen->show(page); }); // on the UI thread, waited for
//         },
//         [screen](const std::optional<QString>& erro) { ... }); // on the UI thread, at the end
//
// The screen given as owner may be destroyed at any time. From then on the thread's hand-offs
// are dropped (Synchronize ends the work quietly) and its end handler does not run, so nothing
// reaches the destroyed screen.
//
// An error raised by the work, or by a hand-off on the UI thread, ends the thread; the end
// handler receives its text.
class TBackgroundThread final : public QThread {
    Q_OBJECT

public:
    using Work = std::function<void(TBackgroundThread& thread)>;
    using EndHandler = std::function<void(const std::optional<QString>& erro)>;

    // UI thread only. Starts work on a new thread; onEnd runs on the UI thread once the work
    // has ended, unless owner is gone by then.
    static void Start(QObject* owner, Work work, EndHandler onEnd);

    // From the work only: runs step on the UI thread and waits until it has run. An error
    // that step raises is raised here again (as std::runtime_error with the same text). Once
    // the owner is gone the step is not run and the work is ended quietly.
    void Synchronize(const std::function<void()>& step);

    // Threads started and not yet freed.
    static int Running() { return s_running.load(); }
    // UI thread only: processes events until every thread has ended and been freed, or until
    // limit has passed. True when none is left.
    static bool WaitAll(std::chrono::milliseconds limit);

    ~TBackgroundThread() override;

protected:
    void run() override;

private:
    struct Outcome {
        std::optional<QString> erro;
    };
    // Raised inside the work when its owner is gone; ends it without an error.
    struct Dropped {};

    TBackgroundThread(QObject* owner, Work work);

    QPointer<QObject> m_owner; // read on the UI thread only
    Work m_work;
    std::shared_ptr<Outcome> m_outcome;

    static inline std::atomic<int> s_running{0};
};

} // namespace tallyra::collector
