#include "collector/data/WorkerThread.h"

#include <utility>

namespace tallyra::collector {

WorkerThread::WorkerThread()
    : m_context(new QObject) {
    m_thread.setObjectName(QStringLiteral("tallyra-rede"));
    m_context->moveToThread(&m_thread);
    // The drain slot must run on the worker, so this object lives there too; it is only
    // deleted by its owner after the thread has stopped.
    moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_context, &QObject::deleteLater);
    m_thread.start();
}

WorkerThread::~WorkerThread() {
    m_thread.quit();
    m_thread.wait();
}

void WorkerThread::post(std::function<void(QObject&)> job) {
    {
        std::lock_guard lock(m_queueMutex);
        m_queue.push_back(std::move(job));
    }
    QMetaObject::invokeMethod(this, "drain", Qt::QueuedConnection);
}

void WorkerThread::drain() {
    for (;;) {
        std::function<void(QObject&)> job;
        {
            std::lock_guard lock(m_queueMutex);
            if (m_queue.empty())
                return;
            job = std::move(m_queue.front());
            m_queue.pop_front();
        }
        job(*m_context);
    }
}

} // namespace tallyra::collector
