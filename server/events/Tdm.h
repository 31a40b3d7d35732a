#pragma once

#include "server/db/Connection.h"
#include "server/events/FairMutex.h"
#include "server/service/ServiceHost.h"

#include <memory>
#include <string>
#include <vector>

namespace tallyra::events {

// The server data module. The instance made at start-up (`dm`) owns the one database
// connection; the service makes a fresh instance for every request and runs the event on it,
// but every handler works on the connection of `dm`, under `connectionLock()`.
class Tdm final : public tallyra::service::ServerMethodDataModule {
public:
    Tdm();
    ~Tdm() override;

    // Connection parameters start from the program's default settings (DriverID FB, the
    // default database path, user SYSDBA, the default password from the environment) until
    // the configuration file overwrites them.
    tallyra::db::Connection Conn;

    // The three events with their data modes and declared parameters.
    static std::vector<tallyra::service::EventDefinition> events();
    // Makes the per-request instance.
    static std::unique_ptr<tallyra::service::ServerMethodDataModule> create();

    void DWEventsEventslistarProdutoReplyEvent(const tallyra::service::ParamSet& params,
                                               std::string& result);
    void DWEventsEventsAlterarQtdeReplyEvent(const tallyra::service::ParamSet& params,
                                             std::string& result);
    void DWEventsEventsAlterarPrecoReplyEvent(const tallyra::service::ParamSet& params,
                                              std::string& result);
};

// The start-up instance; created by the program before its window or headless service.
extern std::unique_ptr<Tdm> dm;

// Serialises every use of dm->Conn across request threads, first come first served.
FairMutex& connectionLock();

} // namespace tallyra::events
