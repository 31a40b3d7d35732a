#pragma once

namespace tallyra::app {

// Runs the service without a window until SIGINT or SIGTERM: prints the configuration status,
// the address and port served, and one line per request (method, path, status, milliseconds).
int runHeadless();

// Reads a password from standard input and prints the hash to put in [Servico] Password.
int hashPasswordFromStdin();

} // namespace tallyra::app
