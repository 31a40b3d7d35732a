#pragma once

#include "server/db/Connection.h"
#include "server/events/DatabaseQueue.h"
#include "server/service/ServiceHost.h"

#include <string>
#include <utility>
#include <vector>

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

private:
    DatabaseQueue m_queue;
};

} // namespace tallyra::events
