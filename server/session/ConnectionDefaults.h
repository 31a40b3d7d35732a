#pragma once

#include <string>

namespace tallyra::events {

// The connection's parameters before the configuration file is applied. They are settings,
// not code: each can be given in the environment (TALLYRA_DB_DRIVER, TALLYRA_DB_DATABASE,
// TALLYRA_DB_USER, TALLYRA_DB_PASSWORD; the password also from Firebird's own ISC_PASSWORD).
// No password is built in: without one in the environment the parameter is left out.
struct ConnectionDefaults {
    std::string driverId;
    std::string database;
    std::string userName;
    std::string password;

    static ConnectionDefaults load();
};

} // namespace tallyra::events
