#include "collector/data/BackgroundCall.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

namespace tallyra::collector {

// Wakes the UI thread when results are waiting. It is called by name, so the wake-up carries
// nothing: the results themselves pass through the mutex-guarded queue below.
class BackgroundCallCourier final : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    Q_INVOKABLE void drain();
};

namespace {

// One call on its way: what to run, who receives the result, and the result once made.
struct Call {
    QPointer<QObject> receiver; // made and read on the UI thread only
    std::function<std::function<void()>()> work;
    std::function<void()> deliver;
};

// Calls and results cross between the UI thread and the call threads through these queues,
// guarded by a standard mutex, so every hand-over is one ThreadSanitizer can see (Qt's own
// thread pool and event queue lock with futexes it cannot).
class Calls final {
public:
    ~Calls() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        for (std::thread& thread : m_threads)
            thread.join();
    }

    void start(std::shared_ptr<Call> call) {
        {
            std::lock_guard lock(m_mutex);
            if (!m_courier)
                m_courier = new BackgroundCallCourier(QCoreApplication::instance());
            m_pending.push_back(std::move(call));
            // Two threads at most: the data module runs one request at a time anyway, and a
            // second thread lets a call that only waits for its turn start at once.
            if (m_threads.size() < 2 && m_idle == 0)
                m_threads.emplace_back([this] { run(); });
        }
        m_wake.notify_one();
    }

    std::vector<std::shared_ptr<Call>> takeDone() {
        std::lock_guard lock(m_mutex);
        std::vector<std::shared_ptr<Call>> done(m_done.begin(), m_done.end());
        m_done.clear();
        return done;
    }

private:
    void run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            ++m_idle;
            m_wake.wait(lock, [this] { return m_stopping || !m_pending.empty(); });
            --m_idle;
            if (m_pending.empty())
                return;
            std::shared_ptr<Call> call = std::move(m_pending.front());
            m_pending.pop_front();
            lock.unlock();

            std::function<void()> deliver = call->work();
            call->work = nullptr;

            lock.lock();
            call->deliver = std::move(deliver);
            m_done.push_back(std::move(call));
            QMetaObject::invokeMethod(m_courier, "drain", Qt::QueuedConnection);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<Call>> m_pending;
    std::deque<std::shared_ptr<Call>> m_done;
    std::vector<std::thread> m_threads;
    int m_idle = 0;
    bool m_stopping = false;
    BackgroundCallCourier* m_courier = nullptr; // lives on the UI thread, owned by the application
};

Calls& calls() {
    static Calls instance;
    return instance;
}

std::atomic<int> g_running{0};

} // namespace

void BackgroundCallCourier::drain() {
    for (const std::shared_ptr<Call>& call : calls().takeDone()) {
        --g_running;
        if (call->receiver && call->deliver)
            call->deliver();
    }
}

void BackgroundCall::start(QObject* receiver, std::function<std::function<void()>()> work) {
    auto call = std::make_shared<Call>();
    call->receiver = receiver;
    call->work = std::move(work);
    ++g_running;
    calls().start(std::move(call));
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

#include "BackgroundCall.moc"
