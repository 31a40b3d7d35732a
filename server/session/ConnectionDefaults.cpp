#include "server/session/ConnectionDefaults.h"

#include <cstdlib>

namespace tallyra::events {

namespace {

std::string fromEnvironment(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

} // namespace

ConnectionDefaults ConnectionDefaults::load() {
#ifdef _WIN32
    const char* defaultDatabase = "C:\\Tallyra\\Dados\\BANCO.FDB";
#else
    const char* defaultDatabase = "/var/lib/tallyra/banco.fdb";
#endif
    ConnectionDefaults s;
    s.driverId = fromEnvironment("TALLYRA_DB_DRIVER", "FB");
    s.database = fromEnvironment("TALLYRA_DB_DATABASE", defaultDatabase);
    s.userName = fromEnvironment("TALLYRA_DB_USER", "SYSDBA");
    s.password = fromEnvironment("TALLYRA_DB_PASSWORD", "");
    if (s.password.empty())
        s.password = fromEnvironment("ISC_PASSWORD", "");
    return s;
}

} // namespace tallyra::events
