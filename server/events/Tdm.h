#pragma once

#include "server/db/Connection.h"
#include "server/events/DatabaseQueue.h"
#include "server/events/Journal.h"
#include "server/service/ServiceHost.h"

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace tallyra::db {
class Transaction;
}

namespace tallyra::service {
class ParamSet;
}

namespace tallyra::events {

// The server data module: the one connection to the shop's product database and the three
// events the service runs on it. Requests arrive on the threads of their client connections;
// every use of the connection goes through the module's queue, one at a time, first come
// first served.
class Tdm final {
public:
    // Connection parameters start from the program's default settings (DriverID FB, the
    // default database path, user SYSDBA, the default password from the environment) until
    // the configuration file overwrites them.
    Tdm();
    Tdm(const Tdm&) = delete;
    Tdm& operator=(const Tdm&) = delete;

    tallyra::db::Connection Conn;

    // Writes `values` into the connection's parameters, in order (an empty value removes the
    // parameter and so drops its default), and opens the connection with them. Raises the
    // database's error; the parameters are kept either way, so a later request tries again.
    void connect(const std::vector<std::pair<std::string, std::string>>& values);

    // The three events with their data modes and declared parameters, run on this module.
    std::vector<tallyra::service::EventDefinition> events();

    void DWEventsEventslistarProdutoReplyEvent(const tallyra::service::ParamSet& params,
                                               std::string& result);
    void DWEventsEventsAlterarQtdeReplyEvent(const tallyra::service::ParamSet& params,
                                             std::string& result);
    void DWEventsEventsAlterarPrecoReplyEvent(const tallyra::service::ParamSet& params,
                                              std::string& result);

    // Why accepted changes are not being journaled (the table could not be created, e.g. no
    // rights), in Portuguese; empty while they are.
    std::string journalProblem() const;
    // The latest journal entries, newest first; none while there is no journal.
    std::vector<JournalEntry> latestJournal(int count);
    // Called with every change journaled from now on, after it is committed, on the thread of
    // the request that made it.
    void setJournalListener(std::function<void(const JournalEntry&)> listener);

    // The journal as CSV (see journal::writeCsv).
    void journalCsv(const std::string& from, const std::string& to, std::ostream& out);

private:
    // True when changes are journaled; checks the table once a connection is there.
    bool journalReady();
    std::string bookMovement(const tallyra::service::ParamSet& params, double qtde,
                             const std::string& movimento, const std::string& id);
    void setPrice(const tallyra::service::ParamSet& params, const std::string& id);
    // Journals a change made in `tx` with the column's value after it, when its value before
    // was read (the journal is kept and the product exists). True when recorded.
    bool recordChange(tallyra::db::Transaction& tx, JournalEntry& change, const char* column);

    enum class JournalState { Unknown, Ready, Unavailable };
    JournalState m_journalState = JournalState::Unknown;
    std::string m_journalProblem;
    std::function<void(const JournalEntry&)> m_journalListener;
    mutable DatabaseQueue m_queue;
};

} // namespace tallyra::events
