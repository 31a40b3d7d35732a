#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include <QObject>
#include <QThread>

namespace tallyra::collector {

// A thread with its own event loop on which the network and credential-store objects live.
// Callers on any thread post jobs to it and block on a Completion, so no caller ever spins
// an event loop of its own while it waits (on the UI thread that would let a second tap
// start a second save while the first is still in flight).
class WorkerThread final : public QObject {
    Q_OBJECT

public:
    WorkerThread();
    ~WorkerThread() override; // stops the loop and waits for the thread

    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Runs `job` on the worker thread. The job receives an object living there, to parent
    // the objects it makes to; they are deleted with it when the thread stops.
    void post(std::function<void(QObject& context)> job);

private:
    Q_INVOKABLE void drain();

    QThread m_thread;
    QObject* m_context; // lives on m_thread, deleted when it finishes
    // Jobs pass through this queue, guarded by a standard mutex, so the hand-over between
    // threads is visible to ThreadSanitizer and does not depend on Qt's internal locking.
    std::mutex m_queueMutex;
    std::deque<std::function<void(QObject&)>> m_queue;
};

} // namespace tallyra::collector
