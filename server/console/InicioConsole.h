#pragma once

#include "server/console/RecentHandhelds.h"
#include "server/console/TrustReports.h"
#include "server/search/SearchCopy.h"
#include "server/service/BrowserRoute.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace tallyra::console {

// What the first page of the console shows about the service, gathered by the program (which
// knows its settings, its database and its machine) each time the page asks.
struct InicioState {
    bool active = false;
    int openPort = 0;       // 0: closed
    int openSecurePort = 0; // 0: closed
    // The ports the handhelds are to use: the open ones, or those the next start opens (0: none).
    int handheldPort = 0;
    int handheldSecurePort = 0;
    std::string listenAddress; // "0.0.0.0": every address of the machine
    std::string fingerprint;   // of the certificate HTTPS presents; empty without HTTPS
    std::string serviceWarning;
    std::string journalWarning;
    std::string database; // "OK", or why the database could not be opened
    bool databaseInUse = false;
    std::string machineName;
    std::vector<std::string> machineAddresses; // IPv4, loopback included, in the system's order
    tallyra::search::SearchCopy::State searchCopy;
    // The service's own certificate authority (64 hex digits); empty when the shop's own
    // certificate is used or there is no HTTPS.
    std::string authorityFingerprint;
    // What the handhelds' browsers told of the certificate, newest first.
    std::vector<TrustReports::Report> trustReports;
};

// GET /console/api/inicio: the service's state, the addresses a handheld reaches it by with
// their QR codes (plain, and the secure connection with the certificate's fingerprint), the
// fingerprint in groups, who has been talking to it, and the search copy's state.
class InicioConsole final {
public:
    InicioConsole(std::function<InicioState()> state, const RecentHandhelds& handhelds);

    tallyra::service::BrowserRoute route() const;
    tallyra::service::BrowserReply reply(const tallyra::service::BrowserRequest& request) const;

    // The addresses a handheld on the shop's network can use: the one the service listens on
    // when it listens on one alone, else the machine's own without loopback.
    static std::vector<std::string> handheldAddresses(const InicioState& state);

private:
    std::function<InicioState()> m_state;
    const RecentHandhelds& m_handhelds;
};

// "2026-12-18T07:01:02Z".
std::string isoUtc(std::chrono::system_clock::time_point moment);

} // namespace tallyra::console
