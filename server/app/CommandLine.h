#pragma once

#include <filesystem>
#include <functional>
#include <string>

// The commands of ServerTallyra's command line, each returning the program's exit status.

namespace tallyra::app {

// The service without a window, until a stop request. Returns the program's exit status.
int runHeadless();

// The same, run by another master than a console (the Windows service): where its lines go,
// what is told once it serves, and how a stop request reaches it.
struct HeadlessRun {
    std::function<void(const std::string&)> say;
    std::function<void()> serving; // the ports are open
    // Given the function that stops the service, once; calls it when a stop is asked for.
    std::function<void(std::function<void()>)> watchStop;
};
int runHeadless(const HeadlessRun& run);

// Reads a password from standard input (not echoed on a terminal) and prints its hash for
// [Servico] Password.
int hashPasswordFromStdin();

// Writes the journal as CSV to standard output, from the database of ServerTallyra.ini; dates
// as dd/mm/aaaa or aaaa-mm-dd, empty for no bound. Returns the program's exit status.
int exportJournal(const std::string& from, const std::string& to);

// Prints the fingerprint of the certificate HTTPS presents, in groups as the window shows it,
// read from the file of ServerTallyra.ini (never made here: the service makes it, as its own
// user). Returns the program's exit status.
int printFingerprint();

// Writes the service's own certificate authority (PEM, the certificate alone) to `target`, for a
// managed fleet to install on every handheld, and prints its fingerprint. Returns the program's
// exit status.
int writeAuthority(const std::filesystem::path& target);

// Reads the password of user `name` the same way and prints the line for section [Usuarios],
// or [Gerentes] for a manager: NOME=hash. A name the file or HTTP Basic cannot carry is refused.
int addUserFromStdin(const std::string& name, bool gerente = false);

} // namespace tallyra::app
