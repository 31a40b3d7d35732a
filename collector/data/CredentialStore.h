#pragma once

#include <chrono>
#include <mutex>
#include <optional>

#include <QHash>
#include <QString>

namespace tallyra::collector {

class WorkerThread;

// Passwords in the platform's credential store (Android Keystore, Windows Credential
// Manager, Secret Service), never in a plain file. Where the store cannot be reached the
// password is kept in memory only, for as long as the app runs.
//
// The store's jobs run on the worker thread and the caller blocks on their outcome for a
// bounded time, so a store that never answers cannot hang the app. Safe to call from any
// thread.
class CredentialStore final {
public:
    CredentialStore(WorkerThread& worker, QString service);

    // The password saved under `key`: from the platform store, else from memory.
    std::optional<QString> readPassword(const QString& key);

    // Keeps the password in memory and saves it in the platform store. False, with the
    // reason in `failure`, when the store could not save it.
    bool writePassword(const QString& key, const QString& password, QString& failure);

    // False after the platform store failed to answer or to save.
    bool available() const;

    void setTimeout(std::chrono::milliseconds timeout);

private:
    WorkerThread& m_worker;
    const QString m_service;
    mutable std::mutex m_mutex;
    QHash<QString, QString> m_memory;
    bool m_available = true;
    std::chrono::milliseconds m_timeout{10000};
};

} // namespace tallyra::collector
