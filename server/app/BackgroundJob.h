#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QThreadPool>

namespace tallyra::app {

// What a job off the user-interface thread came back with: its value, or the text of what it
// raised.
template <class T> struct JobResult {
    std::optional<T> value;
    QString error;
};

// Runs `work()` on a thread of the pool and hands its result to `done` on the thread of
// `context` (through its event loop, queued). Nothing is handed over once `context` is gone;
// the work itself must not reach `context`, only what it captured by value.
template <class Work, class Done> void runInBackground(QObject* context, Work work, Done done) {
    using T = std::invoke_result_t<Work&>;
    auto promise = std::make_shared<QPromise<JobResult<T>>>();
    auto* watcher = new QFutureWatcher<JobResult<T>>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     [watcher, done = std::move(done)]() mutable {
                         watcher->deleteLater();
                         QFuture<JobResult<T>> future = watcher->future();
                         if (future.resultCount() > 0)
                             done(future.takeResult());
                     });
    watcher->setFuture(promise->future());
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
        JobResult<T> result;
        try {
            result.value.emplace(work());
        } catch (const std::exception& e) {
            result.error = QString::fromUtf8(e.what());
        }
        promise->addResult(std::move(result));
        promise->finish();
    });
}

} // namespace tallyra::app
