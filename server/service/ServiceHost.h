#pragma once

#include "server/service/BrowserRoute.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tallyra::service {

class ParamSet;
class TlsIdentity;

// How an event's result text becomes the reply body.
enum class DataMode {
    Raw,      // the result text as it is
    Dataware, // wrapped: {"PARAMS":[null], "RESULT":[...]}
    Csv,      // the result text as it is, sent as CSV (a report) instead of JSON
};

// Runs an event: reads the request's parameters and leaves its result text; raises to answer
// 500 with the error's text.
using EventHandler = std::function<void(const ParamSet& params, std::string& result)>;

struct EventDefinition {
    std::string name; // matched without regard to case
    DataMode mode = DataMode::Raw;
    std::vector<std::string> declaredParams; // read as empty text when a request omits them
    EventHandler handler;
    // Only POST runs it; other methods are answered 405. The first three operations take every
    // method, as their handhelds expect; the ones added since change data and take POST alone,
    // so that a link or a crawler never stores an entry.
    bool postOnly = false;
};

// A page or file the service sends as it is, at its exact path, to any signed-in client
// whatever the method (as the root page has always been answered). A page names the HTTPS port
// while it is open, as the root page does.
struct StaticRoute {
    std::string path; // "/" or "/coletor/app.js": matched exactly
    std::string contentType;
    std::string body;
    // Sent to anyone, signed in or not, for GET and HEAD alone: for what holds nothing of the
    // shop (the guide's pages). Such a page may show only what comes from itself: no script,
    // nothing from elsewhere, never inside another site's frame.
    bool open = false;
    // An open page whose own scripts run (the console's pages): they may load scripts, styles
    // and images of this service and ask it for data, nothing else.
    bool scripts = false;
    // A script that compiles WebAssembly (the camera's barcode reader, in its worker): its
    // policy adds 'wasm-unsafe-eval', which lets it do that and still run no text as code.
    bool wasm = false;
    // The body gzipped (made when the program was built), sent to a browser that accepts gzip
    // in place of `body`; empty: `body` always.
    std::string gzipBody{};
};

struct ServiceUser {
    std::string name;
    std::string passwordHash; // as written by PasswordHash::make
    bool manager = false;     // may sign in to the console
};

// Where the console is served, and the paths of its sign-in.
inline constexpr const char* kConsolePath = "/console/";
inline constexpr const char* kConsoleSignIn = "/console/entrar";
inline constexpr const char* kConsoleSignOut = "/console/sair";
inline constexpr const char* kConsoleSession = "/console/api/sessao";
inline constexpr const char* kConsoleCookie = "tallyra_sessao";

// Where the collector is served to a phone's browser, and the paths of its sign-in: a realm of
// its own beside the console's, for everyone who may use the service (not only managers), with
// its own cookie and idle time. A handheld shared by a shift keeps the sessions of everyone who
// signed in on it (the cookie holds several, the latest first), so a change queued by one
// person is still sent in that person's name after another signed in.
inline constexpr const char* kCollectorPath = "/coletor/";
inline constexpr const char* kCollectorSignIn = "/coletor/entrar";
inline constexpr const char* kCollectorSignOut = "/coletor/sair";
inline constexpr const char* kCollectorSession = "/coletor/api/sessao";
inline constexpr const char* kCollectorCookie = "tallyra_coletor";
// The handhelds' operations, reached by a collector's session: this path and the operation's
// name (`/coletor/api/op/RegistrarContagem`), the same parameters and the same reply bytes.
// A POST names whose session it runs in by that session's token (X-Tallyra-Token).
inline constexpr const char* kCollectorOperations = "/coletor/api/op/";

// While HTTPS is open, the challenge (401) and the root page name its port in this header (as
// decimal text): a handheld given only the plain address and port asks without credentials and
// learns where the protected one is.
inline constexpr const char* kSecurePortHeader = "X-Tallyra-Porta-Segura";

struct ServiceSettings {
    std::string address = "0.0.0.0"; // all local addresses
    int port = 8182;
    bool plainHttp = true; // false: only HTTPS, `port` stays closed
    // HTTPS on its own port, with the same events, credentials and replies; without an
    // identity there is no HTTPS.
    int securePort = 8183;
    std::shared_ptr<const TlsIdentity> tls;
    // Who may use the service, with HTTP Basic credentials. Users without a usable password
    // hash are left out; with none left every request is answered 401: the service never
    // runs open.
    std::vector<ServiceUser> users;
    // Connections held at once, from one client address and in all (both ports together);
    // one more is refused as it arrives.
    int connectionsPerAddress = 32;
    int connections = 256;
    // A request's headers must arrive within this time of its first byte (of the connection,
    // TLS handshake included, for its first request), and its body within this much more:
    // each for the whole, however the client spreads its bytes.
    std::chrono::milliseconds requestHeadersTime{10000};
    std::chrono::milliseconds requestBodyTime{10000};
    // The names and addresses a browser may call this machine by (its host name, its LAN
    // addresses); the console answers only requests whose Host header is one of them or a
    // loopback name. Asked for at each console request: keep it cheap. Unset: loopback only.
    std::function<std::vector<std::string>()> hostNames;
    // A browser's session ends after this long unused.
    std::chrono::seconds browserIdle{30 * 60};
    // A collector's session ends after this long unused: longer than a shift, so a handheld
    // left in a pocket overnight is still signed in in the morning.
    std::chrono::seconds collectorIdle{16 * 60 * 60};
};

// What the service did to check passwords since it was made, for tests and benchmarks.
struct ServiceCounters {
    std::uint64_t passwordHashes = 0;    // slow hashes computed
    std::uint64_t throttledRefusals = 0; // requests refused at once: their address was held back
};

struct RequestLogEntry {
    std::string method;
    std::string path; // as the client sent it, after %-decoding: may hold any byte
    int status = 0;
    double milliseconds = 0;
    // Why the service failed the request, in the words of what failed (the database engine's
    // text): for the operator only, never sent to the client. Empty when it did not fail.
    std::string failure;
};

// The HTTP/JSON service, over plain HTTP and over HTTPS on a port of its own: every client
// connection on a thread of its own, credentials checked in one step before routing, then one
// table of routes by method and path: the events under the root path and the static pages. Both
// ports share the users, the verified credentials and the login throttle, so a client gains nothing
// by switching between them.
class ServiceHost final {
public:
    ServiceHost();
    ~ServiceHost(); // stops an active service
    ServiceHost(const ServiceHost&) = delete;
    ServiceHost& operator=(const ServiceHost&) = delete;

    // What the service answers, by path: the events (under the root path, each by its name)
    // and the pages (the root page is there from the start). Set before the service starts.
    void setEvents(std::vector<EventDefinition> events);
    // Adds a page, or replaces the one at the same path (the root page too).
    void addStaticRoute(StaticRoute page);
    // Adds a route of the console, reached by a browser signed in with a session of a manager;
    // set before the service starts.
    void addBrowserRoute(BrowserRoute route);
    // Who may use the service from now on, at once, also while it is active. Sessions of a
    // browser end for a person removed, whose password changed or who is no longer a manager.
    void setUsers(std::vector<ServiceUser> users);
    void setSettings(const ServiceSettings& settings); // applied at the next start
    void setRequestLogger(std::function<void(const RequestLogEntry&)> logger);
    // Headers added to every reply to a signed-in user (whatever its status), asked for at each
    // reply: cheap and safe from any thread. The bodies are never touched.
    void setReplyHeaders(std::function<std::vector<std::pair<std::string, std::string>>()> headers);

    // Starting opens the ports (raises std::runtime_error with a readable text when one
    // cannot be opened, e.g. it is taken; none is left open then); stopping closes them and
    // waits for requests in flight. Starting an active service or stopping an inactive one
    // does nothing.
    void setActive(bool active);
    bool active() const;
    // The ports while active (useful with port 0 in tests); 0 for one that is not open.
    int boundPort() const;
    int boundSecurePort() const;
    ServiceCounters counters() const;
    // Browsers signed in now: to the console, and to the collector.
    std::size_t browserSessions() const;
    std::size_t collectorSessions() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace tallyra::service
