#pragma once

#include "server/db/Connection.h"
#include "server/journal/Journal.h"
#include "server/session/DatabaseQueue.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace tallyra::events {

// The one connection to the shop's product database and what lives as long as it: the queue
// every use of the connection goes through, one job at a time, first come first served, and
// whether accepted changes can be journaled. Requests arrive on the threads of their client
// connections; the connection is reached only inside a job.
class DatabaseSession final {
public:
    // Connection parameters start from the program's default settings (DriverID FB, the
    // default database path, user SYSDBA, the default password from the environment) until
    // the configuration file overwrites them.
    DatabaseSession();
    DatabaseSession(const DatabaseSession&) = delete;
    DatabaseSession& operator=(const DatabaseSession&) = delete;

    // Writes `values` into the connection's parameters, in order (an empty value removes the
    // parameter and so drops its default), and opens the connection with them. Raises the
    // database's error; the parameters are kept either way, so a later request tries again.
    void connect(const std::vector<std::pair<std::string, std::string>>& values);
    // The connection's parameters as they stand.
    tallyra::db::ConnectionParams params() const;

    // Runs `work(connection)` as a job of the queue, maybe on another thread; answers its
    // result or raises what it raised.
    template <class F> auto run(F&& work) {
        return m_queue.run([&] { return work(m_connection); });
    }

    // See DatabaseQueue::SchedulingHook. Set before the first job.
    void setSchedulingHook(DatabaseQueue::SchedulingHook hook);

    // In a job only: true when changes are journaled; checks the table once a connection is
    // there. Raises the database's error while that cannot be known yet (no connection).
    bool journalReady();
    // In a job only: how many times connect() has opened the connection, so state kept for
    // one database (tables of our own known to exist) is checked again for the next.
    unsigned connections() const { return m_connections; }
    // In a job only: tells the listener of a change journaled and committed.
    void journaled(const JournalEntry& entry) const;

    // Why accepted changes are not being journaled (the table could not be created, e.g. no
    // rights), in Portuguese; empty while they are.
    std::string journalProblem() const;
    // The latest journal entries, newest first; none while there is no journal.
    std::vector<JournalEntry> latestJournal(int count);
    // Called with every change journaled from now on, after it is committed, on the thread
    // that runs the job that made it.
    void setJournalListener(std::function<void(const JournalEntry&)> listener);
    // The journal as CSV (see journal::writeCsv).
    void journalCsv(const std::string& from, const std::string& to, std::ostream& out);
    void journalCsv(const JournalFilter& filter, std::ostream& out);
    // A window of the journal (see journal::page); empty while there is no journal.
    JournalPage journalPage(const JournalFilter& filter, int count,
                            std::optional<std::int64_t> beforeId);

private:
    enum class JournalState { Unknown, Ready, Unavailable };

    tallyra::db::Connection m_connection;
    JournalState m_journalState = JournalState::Unknown;
    unsigned m_connections = 0;
    std::string m_journalProblem;
    std::function<void(const JournalEntry&)> m_journalListener;
    mutable DatabaseQueue m_queue;
};

} // namespace tallyra::events
