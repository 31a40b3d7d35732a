/*
 * Keeps one database connection and runs work on it as jobs of a queue, tracking whether changes
 * can be journaled. connect() reopens the connection and sets the journal state back to Unknown;
 * journalReady() then settles it as Ready or Unavailable, and later jobs reuse that answer. The
 * members have no lock of their own, so they rely on being used inside jobs once requests are
 * running.
 */
#include "server/session/DatabaseSession.h"

#include "server/db/DbError.h"
#include "server/session/ConnectionDefaults.h"

namespace tallyra::events {

using tallyra::db::Connection;

DatabaseSession::DatabaseSession() {
    const ConnectionDefaults defaults = ConnectionDefaults::load();
    m_connection.params().set("DriverID", defaults.driverId);
    m_connection.params().set("Database", defaults.database);
    m_connection.params().set("User_Name", defaults.userName);
    m_connection.params().set("Password", defaults.password);
}

void DatabaseSession::connect(const std::vector<std::pair<std::string, std::string>>& values) {
    run([&](Connection& connection) {
        for (const auto& [name, value] : values)
            connection.params().set(name, value);
        // Closed first, so that the open below uses the parameters just written.
        connection.close();
        connection.open();
        // Reached only when open() succeeded: after a failure the count and the journal state stay
        // as they were.
        ++m_connections;
        m_journalState = JournalState::Unknown;
        // The answer is ignored, so a database that refuses the journal table still connects; a
        // connection lost during the check is raised to the caller of connect().
        journalReady();
    });
}

tallyra::db::ConnectionParams DatabaseSession::params() const {
    return m_queue.run([&] { return m_connection.params(); });
}

void DatabaseSession::setSchedulingHook(DatabaseQueue::SchedulingHook hook) {
    m_queue.setSchedulingHook(std::move(hook));
}

// Asks the database only while the state is Unknown. Ready and Unavailable both last until
// connect() opens the connection again, so a refused table is not retried with each change.
bool DatabaseSession::journalReady() {
    if (m_journalState == JournalState::Unknown) {
        try {
            journal::ensure(m_connection);
            m_journalState = JournalState::Ready;
            m_journalProblem.clear();
        } catch (const tallyra::db::DbError& e) {
            if (e.connectionLost() || !m_connection.isOpen())
                throw; // not known yet: asked again with the next change
            m_journalState = JournalState::Unavailable;
            m_journalProblem = std::string("O diário de movimentações não pôde ser criado no "
                                           "banco (") +
                               e.what() + "). O serviço funciona sem ele.";
        }
    }
    return m_journalState == JournalState::Ready;
}

void DatabaseSession::journaled(const JournalEntry& entry) const {
    if (m_journalListener)
        m_journalListener(entry);
}

std::string DatabaseSession::journalProblem() const {
    return m_queue.run([&] { return m_journalProblem; });
}

std::vector<JournalEntry> DatabaseSession::latestJournal(int count) {
    return run([&](Connection& connection) {
        return journalReady() ? journal::latest(connection, count) : std::vector<JournalEntry>{};
    });
}

void DatabaseSession::setJournalListener(std::function<void(const JournalEntry&)> listener) {
    // Swapped inside a job, so it cannot be replaced while another job is calling it through
    // journaled().
    m_queue.run([&] { m_journalListener = std::move(listener); });
}

void DatabaseSession::journalCsv(const std::string& from, const std::string& to,
                                 std::ostream& out) {
    run([&](Connection& connection) {
        // A journal of an older version gets its new columns first.
        journalReady();
        journal::writeCsv(connection, from, to, out);
    });
}

void DatabaseSession::journalCsv(const JournalFilter& filter, std::ostream& out) {
    run([&](Connection& connection) {
        // The answer does not gate the export: writeCsv runs even when the state is Unavailable,
        // whereas latestJournal() and journalPage() then answer empty.
        journalReady();
        journal::writeCsv(connection, filter, out);
    });
}

JournalPage DatabaseSession::journalPage(const JournalFilter& filter, int count,
                                         std::optional<std::int64_t> beforeId) {
    return run([&](Connection& connection) {
        return journalReady() ? journal::page(connection, filter, count, beforeId) : JournalPage{};
    });
}

} // namespace tallyra::events
