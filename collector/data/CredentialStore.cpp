/*
 * Reads and writes passwords through QtKeychain, with a copy in memory in front of it. Each job is
 * posted to the worker thread while the caller blocks until the outcome arrives or the timeout
 * passes. The mutex guards the memory, the availability flag and the timeout. A timeout or store
 * error, except a missing entry on a read, clears the flag; nothing here sets it again, so later
 * calls work from memory alone.
 */
#include "collector/data/CredentialStore.h"

#include "collector/data/Completion.h"
#include "collector/data/WorkerThread.h"

#include <memory>
#include <utility>

#include <qt6keychain/keychain.h>

namespace tallyra::collector {

namespace {

struct JobOutcome {
    QKeychain::Error error = QKeychain::OtherError;
    QString errorText;
    QString password;
};

// Starts a store job on the worker thread and waits for its outcome; nothing when the store
// did not answer in time.
template <typename Job, typename Setup>
std::optional<JobOutcome> runJob(WorkerThread& worker, const QString& service,
                                 std::chrono::milliseconds timeout, Setup setup) {
    auto done = std::make_shared<Completion<JobOutcome>>();
    worker.post([service, setup, done](QObject& context) {
        auto* job = new Job(service, &context);
        job->setAutoDelete(true);
        // Without this fallback a job fails where there is no credential store, instead of writing
        // the password to plain settings.
        job->setInsecureFallback(false);
        setup(*job);
        QObject::connect(job, &QKeychain::Job::finished, job, [done](QKeychain::Job* finished) {
            JobOutcome outcome;
            outcome.error = finished->error();
            outcome.errorText = finished->errorString();
            // Only a read job carries a text; for a write job the cast gives null and the password
            // stays empty.
            if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(finished))
                outcome.password = read->textData();
            done->set(std::move(outcome));
        });
        job->start();
    });
    return done->take(timeout);
}

} // namespace

CredentialStore::CredentialStore(WorkerThread& worker, QString service)
    : m_worker(worker)
    , m_service(std::move(service)) {}

std::optional<QString> CredentialStore::readPassword(const QString& key) {
    std::chrono::milliseconds timeout;
    {
        std::lock_guard lock(m_mutex);
        // Memory is asked before the store, so a password once read or written needs no further
        // job and is found even after the store failed.
        if (m_memory.contains(key))
            return m_memory.value(key);
        if (!m_available)
            return std::nullopt;
        // Copied so that the job runs without the lock; holding it would block available() and
        // every other call for up to the whole timeout.
        timeout = m_timeout;
    }
    const auto outcome = runJob<QKeychain::ReadPasswordJob>(
        m_worker, m_service, timeout, [key](QKeychain::ReadPasswordJob& job) { job.setKey(key); });

    std::lock_guard lock(m_mutex);
    if (outcome && outcome->error == QKeychain::NoError) {
        m_memory.insert(key, outcome->password);
        return outcome->password;
    }
    // A missing entry is a proper answer from a working store, so the flag stays set.
    if (!outcome || outcome->error != QKeychain::EntryNotFound)
        m_available = false;
    return std::nullopt;
}

bool CredentialStore::writePassword(const QString& key, const QString& password, QString& failure) {
    failure.clear();
    bool tryStore = true;
    std::chrono::milliseconds timeout;
    {
        std::lock_guard lock(m_mutex);
        // Kept before the store is tried: even when this returns false, readPassword() finds the
        // new password while the app runs.
        m_memory.insert(key, password);
        tryStore = m_available;
        timeout = m_timeout;
    }
    if (!tryStore) {
        failure = QStringLiteral("nenhum cofre de senhas disponível neste aparelho");
        return false;
    }
    const auto outcome = runJob<QKeychain::WritePasswordJob>(
        m_worker, m_service, timeout, [key, password](QKeychain::WritePasswordJob& job) {
            job.setKey(key);
            job.setTextData(password);
        });
    if (outcome && outcome->error == QKeychain::NoError)
        return true;

    std::lock_guard lock(m_mutex);
    m_available = false;
    failure = outcome
                  ? QStringLiteral("o cofre de senhas recusou a senha (%1)").arg(outcome->errorText)
                  : QStringLiteral("o cofre de senhas não respondeu");
    return false;
}

bool CredentialStore::available() const {
    std::lock_guard lock(m_mutex);
    return m_available;
}

void CredentialStore::setTimeout(std::chrono::milliseconds timeout) {
    std::lock_guard lock(m_mutex);
    m_timeout = timeout;
}

} // namespace tallyra::collector
