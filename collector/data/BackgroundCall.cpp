#include "collector/data/BackgroundCall.h"

#include <atomic>
#include <mutex>
#include <optional>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

namespace tallyra::collector {

namespace {

std::atomic<int> g_running{0};

// The hand-over between the pool thread and the UI thread. The result passes under a
// standard mutex, which ThreadSanitizer sees, rather than only through Qt's event queue.
struct Slot {
    QPointer<QObject> receiver; // made and read on the UI thread only
    std::mutex mutex;
    std::function<void()> deliver;
};

QThreadPool& pool() {
    // Its own pool, so the data module's blocking calls never hold up Qt's shared one.
    static QThreadPool* const threads = [] {
        auto* made = new QThreadPool(QCoreApplication::instance());
        made->setMaxThreadCount(2);
        return made;
    }();
    return *threads;
}

} // namespace

void BackgroundCall::start(QObject* receiver, std::function<std::function<void()>()> work) {
    auto slot = std::make_shared<Slot>();
    slot->receiver = receiver;
    ++g_running;
    pool().start([slot, work = std::move(work)] {
        std::function<void()> deliver = work();
        {
            std::lock_guard lock(slot->mutex);
            slot->deliver = std::move(deliver);
        }
        // The application object outlives every screen, so the hand-over always has a live
        // target; whether the receiver is still there is decided on the UI thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [slot] {
                std::function<void()> deliver;
                {
                    std::lock_guard lock(slot->mutex);
                    deliver = std::move(slot->deliver);
                }
                --g_running;
                if (slot->receiver && deliver)
                    deliver();
            },
            Qt::QueuedConnection);
    });
}

int BackgroundCall::running() {
    return g_running.load();
}

bool BackgroundCall::waitAll(std::chrono::milliseconds limit) {
    QElapsedTimer clock;
    clock.start();
    while (running() > 0 && clock.elapsed() < limit.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
    return running() == 0;
}

} // namespace tallyra::collector
