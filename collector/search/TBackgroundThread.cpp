#include "collector/search/TBackgroundThread.h"

#include <exception>
#include <utility>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>

namespace tallyra::collector {

namespace {

QString errorText(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

} // namespace

TBackgroundThread::TBackgroundThread(QObject* owner, Work work)
    : m_owner(owner)
    , m_work(std::move(work))
    , m_outcome(std::make_shared<Outcome>()) {
    ++s_running;
}

TBackgroundThread::~TBackgroundThread() {
    --s_running;
}

void TBackgroundThread::Start(QObject* owner, Work work, EndHandler onEnd) {
    auto* thread = new TBackgroundThread(owner, std::move(work)); // frees itself when finished
    const std::shared_ptr<Outcome> outcome = thread->m_outcome;
    // The owner is the context: once it is destroyed the queued end handler is discarded.
    if (owner && onEnd) {
        connect(thread, &QThread::finished, owner,
                [outcome, onEnd = std::move(onEnd)] { onEnd(outcome->erro); });
    }
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void TBackgroundThread::Synchronize(const std::function<void()>& step) {
    bool ran = false;
    bool dropped = false;
    std::optional<QString> failure;
    // The application object outlives every screen, so the hand-off always has a live
    // receiver; whether the owner is still there is decided on the UI thread, where it dies.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
            ran = true;
            if (!m_owner) {
                dropped = true;
                return;
            }
            try {
                step();
            } catch (const std::exception& error) {
                failure = errorText(error);
            } catch (...) {
                failure = QStringLiteral("erro desconhecido");
            }
        },
        Qt::BlockingQueuedConnection);
    if (!ran || dropped)
        throw Dropped{};
    if (failure)
        throw std::runtime_error(failure->toStdString());
}

void TBackgroundThread::run() {
    try {
        m_work(*this);
    } catch (const Dropped&) {
        // The owner is gone: nobody is left to tell.
    } catch (const std::exception& error) {
        m_outcome->erro = errorText(error);
    } catch (...) {
        m_outcome->erro = QStringLiteral("erro desconhecido");
    }
}

bool TBackgroundThread::WaitAll(std::chrono::milliseconds limit) {
    QElapsedTimer clock;
    clock.start();
    while (Running() > 0 && clock.elapsed() < limit.count()) {
        // Hand-offs still in flight need the UI thread, and the finished threads are freed
        // by deferred deletion, which a plain processEvents does not run.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
    return Running() == 0;
}

} // namespace tallyra::collector
