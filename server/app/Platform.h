#pragma once

#include <chrono>
#include <istream>
#include <string>
#include <vector>

namespace tallyra::app {

// Stop requests from outside: SIGINT and SIGTERM (Ctrl+C, a service manager, a logout, an
// administrator's kill), console events on Windows. The program takes them itself instead
// of letting a library's handler run: the database client's own handler would shut the
// embedded engine down under a running service.
class StopSignal final {
public:
    // Runs first in main, before any thread starts, so every thread inherits the mask and no
    // stop request is delivered to a handler.
    static void prepare();
    // Waits up to `timeout` for a stop request; true when one came.
    static bool waitFor(std::chrono::milliseconds timeout);
};

// One line of standard input without echoing it when the input is a terminal (a password
// typed by hand). Line ends are dropped.
std::string readSecretLine(std::istream& in);

// The machine's own name (its DNS host name on Windows); empty when the system gives none.
std::string machineName();

// The IPv4 addresses of the machine's interfaces that are up, loopback included, as dotted
// decimal text in the system's order, each once.
std::vector<std::string> machineIpv4Addresses();

} // namespace tallyra::app
