#include "server/service/ServiceHost.h"

#include "server/service/BrowserSessions.h"
#include "server/service/ConnectionLimits.h"
#include "server/service/Crypto.h"
#include "server/service/GuardedServer.h"
#include "server/service/HostNames.h"
#include "server/service/ListenSocket.h"
#include "server/service/LoginThrottle.h"
#include "server/service/ParamSet.h"
#include "server/service/PasswordHash.h"
#include "server/service/SchedulingPolicy.h"
#include "server/service/TlsIdentity.h"
#include "server/text/Base64.h"
#include "server/text/CaseInsensitive.h"

#include <httplib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <thread>

namespace tallyra::service {

namespace {

constexpr const char* kJson = "application/json; charset=utf-8";
constexpr const char* kCsv = "text/csv; charset=utf-8";
constexpr const char* kOkResult = "{\"MESSAGE\":\"OK\",  \"RESULT\":\"OK\"}";
constexpr std::size_t kMaxBody = 1024 * 1024;
// A refused body is read and dropped up to these sizes, so that an ordinary client reads the
// refusal instead of a reset connection; beyond them the connection is ended unread.
constexpr std::uint64_t kDropWithoutCredentials = 64 * 1024;
constexpr std::uint64_t kDropLimit = 16 * 1024 * 1024;
constexpr std::size_t kMaxCachedCredentials = 64;
constexpr time_t kReadTimeoutSeconds = 5;

// Every client connection gets a thread of its own, so a slow or idle handheld never holds up
// another. shutdown() waits until every connection has finished.
class ThreadPerConnection final : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> fn) override {
        {
            std::lock_guard lock(m_mutex);
            ++m_running;
        }
        std::thread([this, fn = std::move(fn)] {
            prepareConnectionThread();
            fn();
            std::lock_guard lock(m_mutex);
            --m_running;
            m_done.notify_all(); // under the lock: the queue may be gone once it is released
        }).detach();
    }

    void shutdown() override {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [this] { return m_running == 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    int m_running = 0;
};

bool isBlank(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return c <= ' '; });
}

// The result text of an event, framed as its data mode asks.
std::string frame(DataMode mode, std::string result) {
    if (isBlank(result))
        result = kOkResult;
    if (mode != DataMode::Dataware)
        return result;
    const bool looksJson =
        (result.find('{') != std::string::npos && result.find('}') != std::string::npos) ||
        (result.find('[') != std::string::npos && result.find(']') != std::string::npos);
    if (!looksJson && !(result.size() >= 2 && result.front() == '"' && result.back() == '"'))
        result = "\"" + result + "\"";
    return "{\"PARAMS\":[null], \"RESULT\":[" + result + "]}";
}

constexpr const char* kPlain = "text/plain; charset=utf-8";
constexpr const char* kBodyTooLarge = "Requisição grande demais: o corpo passa de 1 MB.";

// What a request says of its body, before any of it is read.
struct BodyLength {
    enum Kind { None, Sized, Chunked, Malformed } kind = None;
    std::uint64_t bytes = 0; // for Sized
};

BodyLength bodyLength(const httplib::Request& req) {
    BodyLength length;
    if (req.has_header("Transfer-Encoding")) {
        // The only coding the library reads is "chunked"; any other would have the body read
        // up to the end of the connection.
        const bool chunked =
            tallyra::text::equalsIgnoreCase(req.get_header_value("Transfer-Encoding"), "chunked");
        length.kind = chunked && !req.has_header("Content-Length") ? BodyLength::Chunked
                                                                   : BodyLength::Malformed;
        return length;
    }
    if (!req.has_header("Content-Length"))
        return length; // no body (a request without either has none)
    if (req.get_header_value_count("Content-Length") != 1) {
        length.kind = BodyLength::Malformed;
        return length;
    }
    const std::string text = req.get_header_value("Content-Length");
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length.bytes);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        length.kind = BodyLength::Malformed;
        return length;
    }
    length.kind = length.bytes == 0 ? BodyLength::None : BodyLength::Sized;
    return length;
}

// Ends the connection once the reply is written: what the client still sends of a body that was
// not read must not be read as its next request. The library offers no other way than a reply
// whose writer reports it could not finish after writing every byte.
void closeAfterReply(httplib::Response& res) {
    if (res.get_header_value("Connection") != "close")
        res.set_header("Connection", "close");
    auto body = std::make_shared<std::string>(std::move(res.body));
    res.body.clear();
    const std::string type = res.get_header_value("Content-Type");
    if (body->empty()) {
        // An empty reply is written without a writer, so it could not end the connection.
        *body = " ";
    }
    res.set_content_provider(
        body->size(), type.empty() ? kPlain : type,
        [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            sink.write(body->data() + offset, length);
            return false;
        });
}

// A refusal the service makes itself: a Portuguese text, never a piece of what was sent.
void refuse(httplib::Response& res, int status, const std::string& text, bool closeConnection) {
    res.status = status;
    res.set_content(text, kPlain);
    if (closeConnection)
        closeAfterReply(res);
}

// The text of a refusal the HTTP library makes before the service sees the request.
std::string libraryRefusal(int status) {
    switch (status) {
    case 400:
        return "Requisição inválida: não segue o protocolo HTTP.";
    case 404:
    case 405:
        return "Método não aceito.";
    case 413:
        return kBodyTooLarge;
    case 414:
        return "Requisição inválida: endereço longo demais.";
    case 416:
        return "Requisição inválida: intervalo (Range) não atendido.";
    case 500:
        return "Erro interno do servidor";
    default:
        return "Requisição recusada.";
    }
}

// What a page of ours may do in the browser: with `scripts`, run its own scripts, load this
// service's styles and images and ask it for data; without, show itself and its pictures. Never
// inside another site's frame, never sending where it came from. With `wasm` (and `scripts`) its
// scripts may also compile WebAssembly of this service.
void setPagePolicy(httplib::Response& res, bool scripts, bool wasm = false) {
    res.set_header("Content-Security-Policy",
                   !scripts ? "default-src 'none'; img-src 'self'; style-src 'self'; "
                              "frame-ancestors 'none'"
                   : wasm   ? "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; "
                              "style-src 'self'; img-src 'self' data:; connect-src 'self'; "
                              "form-action 'self'; base-uri 'none'; object-src 'none'; "
                              "frame-ancestors 'none'"
                            : "default-src 'self'; script-src 'self'; style-src 'self'; "
                              "img-src 'self' data:; connect-src 'self'; form-action 'self'; "
                              "base-uri 'none'; object-src 'none'; frame-ancestors 'none'");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("X-Frame-Options", "DENY");
    // Within this service a page names itself (a form's post then carries its Origin, which
    // the console checks); to anywhere else, nothing.
    res.set_header("Referrer-Policy", scripts ? "same-origin" : "no-referrer");
}

// Whether the request's Accept-Encoding names gzip without refusing it ("gzip;q=0").
bool acceptsGzip(const httplib::Request& req) {
    const std::string header = req.get_header_value("Accept-Encoding");
    std::string_view rest = header;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find(','), rest.size());
        std::string_view item = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        while (!item.empty() && item.front() == ' ')
            item.remove_prefix(1);
        const std::size_t semicolon = item.find(';');
        std::string_view name = item.substr(0, semicolon);
        while (!name.empty() && name.back() == ' ')
            name.remove_suffix(1);
        if (!tallyra::text::equalsIgnoreCase(name, "gzip"))
            continue;
        if (semicolon == std::string_view::npos)
            return true;
        std::string_view weight = item.substr(semicolon + 1);
        while (!weight.empty() && weight.front() == ' ')
            weight.remove_prefix(1);
        // q=0, q=0.0, q=0.000: refused; any other weight accepts it.
        return !(weight.substr(0, 3) == "q=0" &&
                 weight.substr(3).find_first_not_of(".0 ") == std::string_view::npos);
    }
    return false;
}

// The opening of a page's entity tag: a quote and the first half of its body's SHA-256 in hex
// (the closing quote is added with the variant sent).
std::string entityTag(std::string_view body) {
    static constexpr char kHex[] = "0123456789abcdef";
    const crypto::Sha256Digest digest = crypto::sha256(body);
    std::string tag = "\"";
    for (std::size_t i = 0; i < digest.size() / 2; ++i) {
        tag += kHex[digest[i] >> 4];
        tag += kHex[digest[i] & 0xf];
    }
    return tag;
}

// Whether an If-None-Match list names `tag` (compared weakly: "W/" left aside) or is "*".
bool tagListed(std::string_view list, std::string_view tag) {
    while (!list.empty()) {
        const std::size_t end = std::min(list.find(','), list.size());
        std::string_view item = list.substr(0, end);
        list.remove_prefix(std::min(end + 1, list.size()));
        while (!item.empty() && item.front() == ' ')
            item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ')
            item.remove_suffix(1);
        if (item.substr(0, 2) == "W/")
            item.remove_prefix(2);
        if (item == "*" || item == tag)
            return true;
    }
    return false;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool isLoopback(std::string_view address) {
    return startsWith(address, "127.") || address == "::1" || startsWith(address, "::ffff:127.");
}

// The value of cookie `name` among the request's Cookie headers; empty when absent.
std::string cookieValue(const httplib::Request& req, std::string_view name) {
    const std::size_t count = req.get_header_value_count("Cookie");
    for (std::size_t i = 0; i < count; ++i) {
        const std::string header = req.get_header_value("Cookie", i);
        std::string_view rest = header;
        while (!rest.empty()) {
            const std::size_t end = std::min(rest.find(';'), rest.size());
            std::string_view pair = rest.substr(0, end);
            rest.remove_prefix(std::min(end + 1, rest.size()));
            while (!pair.empty() && pair.front() == ' ')
                pair.remove_prefix(1);
            const std::size_t eq = pair.find('=');
            if (eq != std::string_view::npos && pair.substr(0, eq) == name)
                return std::string(pair.substr(eq + 1));
        }
    }
    return {};
}

// The fields of a form (or a query): %-decoded, not trimmed (a password keeps its spaces); the
// first value of a repeated name wins. Raises BadRequest for a malformed escape.
void addFormFields(std::string_view text, std::map<std::string, std::string, std::less<>>& out) {
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('&'), text.size());
        const std::string_view pair = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (pair.empty())
            continue;
        const std::size_t eq = pair.find('=');
        std::string name = percentDecode(pair.substr(0, eq));
        std::string value =
            eq == std::string_view::npos ? std::string() : percentDecode(pair.substr(eq + 1));
        out.emplace(std::move(name), std::move(value));
    }
}

// A browser's request as a route takes it: the body's form fields, then the query's (a body
// field wins over a query field of the same name). Raises BadRequest for a malformed escape.
BrowserRequest browserRequestOf(const httplib::Request& req, const std::string& body,
                                std::string person) {
    BrowserRequest request;
    request.method = req.method;
    request.path = req.path;
    request.person = std::move(person);
    request.clientAddress = req.remote_addr;
    if (!body.empty())
        addFormFields(body, request.fields);
    if (const std::size_t question = req.target.find('?'); question != std::string::npos)
        addFormFields(std::string_view(req.target).substr(question + 1), request.fields);
    return request;
}

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04x", byte);
            out += code;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

} // namespace

// The certificate HTTPS presents, chosen at each handshake: a renewed one is presented from the
// next handshake on, while connections already open go on with theirs.
class PresentedIdentity final {
public:
    void set(std::shared_ptr<const TlsIdentity> current,
             std::shared_ptr<const TlsIdentity> previous) {
        std::lock_guard lock(m_mutex);
        m_current = std::move(current);
        m_previous = std::move(previous);
    }
    void setCurrent(std::shared_ptr<const TlsIdentity> current) {
        std::lock_guard lock(m_mutex);
        m_current = std::move(current);
    }

#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
    // OpenSSL's certificate callback: installs the identity on the handshake's own SSL (which
    // keeps references to the certificates and key), so none is freed while in use.
    static int select(SSL* ssl, void* self) {
        std::shared_ptr<const TlsIdentity> current;
        std::shared_ptr<const TlsIdentity> previous;
        {
            auto* presented = static_cast<PresentedIdentity*>(self);
            std::lock_guard lock(presented->m_mutex);
            current = presented->m_current;
            previous = presented->m_previous;
        }
        if (!current)
            return 0;
        const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
        const bool migration = previous && name && std::string_view(name) == kMigrationServerName;
        const TlsIdentity& shown = migration ? *previous : *current;
        // The old certificate goes with the authority's after it.
        STACK_OF(X509)* chain = sk_X509_new_null();
        if (!chain)
            return 0;
        for (X509* vouching : current->chain())
            sk_X509_push(chain, vouching);
        // The SSL takes references of its own to the certificates and the key.
        const int used =
            SSL_use_cert_and_key(ssl, shown.certificate(), shown.privateKey(), chain, 1);
        sk_X509_free(chain);
        return used == 1 ? 1 : 0;
    }
#endif

private:
    std::mutex m_mutex;
    std::shared_ptr<const TlsIdentity> m_current;
    std::shared_ptr<const TlsIdentity> m_previous;
};

struct ServiceHost::Impl {
    std::vector<EventDefinition> events;
    std::vector<StaticRoute> pages;
    // What a request reaches, by its path: a page or an event, the methods it takes and what
    // answers it. Made again whenever the events or the pages change.
    struct Call {
        const httplib::Request& request;
        const std::string& body;
        const std::string& user; // who signed in
    };
    // Who may reach a route: the handhelds' credentials, anyone (a page), a browser's session
    // (the console's routes), or anyone posting the sign-in form.
    // A collector's session may also run the handhelds' operations (SessionEvent).
    enum class Access { Credentials, Open, Session, SignIn, SessionEvent, Anyone };
    struct Route {
        std::string path;
        bool anyCase = false; // events: without regard to case, one trailing "/" dropped
        std::vector<std::string> methods; // the methods it takes (others: 405); empty: every one
        std::function<void(const Call&, httplib::Response&, std::string& failure)> handler;
        Access access = Access::Credentials;
    };
    mutable std::shared_mutex routesMutex;
    std::vector<Route> routes;
    ServiceSettings settings;
    // The users with a well-formed password hash, and the digests their names are compared
    // through; decided once per settings rather than on every request.
    struct User {
        crypto::Sha256Digest nameDigest;
        std::string passwordHash;
        std::string name;
        bool manager = false;
    };
    using Users = std::vector<User>;
    // Replaced whole when the people change; a request keeps the list it started with.
    mutable std::mutex usersMutex;
    std::shared_ptr<const Users> users = std::make_shared<const Users>();
    std::shared_ptr<const Users> currentUsers() const {
        std::lock_guard lock(usersMutex);
        return users;
    }
    // A kind of browser sign-in: where its pages live, its paths, its cookie, who may sign in
    // and its sessions. The console's is for managers; the collector's for everyone.
    struct Realm {
        Realm(std::string base, std::string in, std::string out, std::string sessionPath,
              std::string cookieName, bool onlyManagers, bool manyPeople, std::chrono::seconds idle)
            : path(std::move(base))
            , signInPath(std::move(in))
            , signOutPath(std::move(out))
            , sessionPath(std::move(sessionPath))
            , cookie(std::move(cookieName))
            , managersOnly(onlyManagers)
            , severalPeople(manyPeople)
            , sessions(idle)
            , idleLimit(idle) {}
        std::string path; // "/console/"
        std::string signInPath;
        std::string signOutPath;
        std::string sessionPath;
        std::string cookie;
        bool managersOnly;
        // The cookie keeps the sessions of everyone who signed in on the browser, the latest
        // first, and lasts beyond the browser's closing (a phone restarts; its queue waits).
        bool severalPeople;
        BrowserSessions sessions;
        std::chrono::seconds idleLimit;
    };
    Realm console{kConsolePath,   kConsoleSignIn, kConsoleSignOut, kConsoleSession,
                  kConsoleCookie, true,           false,           std::chrono::seconds(30 * 60)};
    Realm collector{kCollectorPath,
                    kCollectorSignIn,
                    kCollectorSignOut,
                    kCollectorSession,
                    kCollectorCookie,
                    false,
                    true,
                    std::chrono::seconds(16 * 60 * 60)};
    // The realm whose pages hold `path`, or null.
    Realm* realmOf(std::string_view path) {
        for (Realm* realm : {&console, &collector}) {
            const std::string_view base = realm->path;
            if (path.substr(0, base.size()) == base || path == base.substr(0, base.size() - 1))
                return realm;
        }
        return nullptr;
    }
    std::vector<BrowserRoute> browserRoutes;
    std::vector<BrowserRoute> openRoutes;
    PresentedIdentity presented;
    std::function<void(const RequestLogEntry&)> logger;
    std::function<std::vector<std::pair<std::string, std::string>>()> replyHeaders;

    // One open port: its server and the thread accepting on it.
    struct Listener {
        std::unique_ptr<httplib::Server> server;
        std::thread thread;
        int port = 0;
    };
    Listener plain;
    Listener secure;
    // The connections both ports hold, while active.
    std::unique_ptr<ConnectionLimits> limits;
    // The secure port while HTTPS is open, read by request threads: a handheld given the plain
    // address learns from any reply where to find the protected one (it then confirms the
    // certificate as always). Nothing in it helps an intruder a port scan would not.
    std::atomic<int> advertisedSecurePort{0};

    // Digests of user/password pairs that already passed the slow hash, so a handheld's
    // requests do not each pay for it; and the checks running now: requests that bring a pair
    // already under check take its outcome instead of checking it again (a client's first
    // requests often come together, and each extra check would count against its address and
    // could get the right password refused).
    struct Check {
        bool done = false;
        bool passed = false;
    };
    // The verified pairs are read by every request and written only after a slow check that
    // passed: readers do not wait for each other. Requests from a held-back address take no
    // other lock than their address's in the throttle.
    mutable std::shared_mutex verifiedMutex;
    std::set<crypto::Sha256Digest> verified;
    std::mutex credentialsMutex;
    std::condition_variable checkFinished;
    std::map<crypto::Sha256Digest, std::shared_ptr<Check>> checking;
    LoginThrottle throttle;
    std::atomic<std::uint64_t> passwordHashes{0};
    std::atomic<std::uint64_t> throttledRefusals{0};

    // Why a request was not let in, when it was not.
    struct Refusal {
        bool throttled = false; // its address is held back: refused without a check
        int summary = 0;        // refusals of that address to log in one line now, or 0
    };
    // Who signed the request in, or nothing: the one step every request takes before its
    // route. Handhelds and the command line sign each request in with Basic credentials; a
    // browser's session, when there is one, is to be taken here beside them.
    std::optional<std::string> signedIn(const httplib::Request& req, Refusal& refusal);
    // The user the request's Basic credentials name, when they are right.
    std::optional<std::string> basicCredentials(const httplib::Request& req, Refusal& refusal);
    // The console's requests: the Host check, the session, the token, the sign-in form.
    // `secure`: the request came over HTTPS.
    void handleBrowser(Realm& realm, const httplib::Request& req, httplib::Response& res,
                       const httplib::ContentReader* reader, const Route& found, bool secure,
                       std::string& failure);
    bool hostAllowed(const httplib::Request& req) const;
    // A route anyone may reach (addOpenRoute): the Host check, its method, its form.
    void handleOpenRoute(const httplib::Request& req, httplib::Response& res,
                         const httplib::ContentReader* reader, const Route& found, bool secure);
    // Whether pages for anyone to load are served under the realm's path.
    bool hasOpenPages(const Realm& realm) const {
        std::shared_lock lock(routesMutex);
        return std::any_of(routes.begin(), routes.end(), [&](const Route& r) {
            return r.access == Access::Open && startsWith(r.path, realm.path);
        });
    }
    void signIn(Realm& realm, const httplib::Request& req, const std::string& body,
                httplib::Response& res, bool secure);
    void runBrowserRoute(const BrowserRoute& route, const BrowserRequest& request,
                         httplib::Response& res);
    // The slow check of one pair, within the address's allowance.
    bool passwordMatches(std::string_view user, std::string_view password,
                         const std::string& address);
    // Serves one request: credentials first, then (only for a client that passed) its body,
    // read within the size limit, then the event. `body` is null for methods whose body the
    // service never reads.
    void handle(const httplib::Request& req, httplib::Response& res,
                const httplib::ContentReader* body, bool secure);
    // `failure` receives the hidden cause of a failure the event reports (ServiceFailure).
    void route(const httplib::Request& req, const std::string& body, const std::string& user,
               httplib::Response& res, std::string& failure);
    void buildRoutes();
    const Route* findRoute(const std::string& path) const; // under routesMutex
    // An event's reply: the request's parameters, the handler, the framing of its result.
    void runEvent(const EventDefinition& event, const Call& call, httplib::Response& res,
                  std::string& failure);
    // Names the HTTPS port on a reply, for a handheld given only the plain address.
    void adviseSecurePort(httplib::Response& res) const;

    // Gives a server the service's connection settings and routes.
    void configure(httplib::Server& server, bool secure);
    // Binds `server` to `port` and accepts on a thread of its own until closed; raises with a
    // readable text when the port cannot be opened.
    Listener open(std::unique_ptr<httplib::Server> server, int port, bool secure);
    static void close(Listener& listener);
};

std::optional<std::string> ServiceHost::Impl::signedIn(const httplib::Request& req,
                                                       Refusal& refusal) {
    return basicCredentials(req, refusal);
}

std::optional<std::string> ServiceHost::Impl::basicCredentials(const httplib::Request& req,
                                                               Refusal& refusal) {
    if (currentUsers()->empty())
        return std::nullopt;
    const std::string header = req.get_header_value("Authorization");
    if (header.size() < 6 ||
        !tallyra::text::equalsIgnoreCase(std::string_view(header).substr(0, 6), "Basic "))
        return std::nullopt;
    std::string_view encoded = std::string_view(header).substr(6);
    while (!encoded.empty() && encoded.front() == ' ')
        encoded.remove_prefix(1);
    const std::optional<std::string> credentials = tallyra::text::decodeBase64(encoded);
    if (!credentials)
        return std::nullopt;
    const std::string& decoded = *credentials;
    const std::size_t colon = decoded.find(':');
    if (colon == std::string::npos)
        return std::nullopt;
    const std::string_view user = std::string_view(decoded).substr(0, colon);
    const std::string_view password = std::string_view(decoded).substr(colon + 1);

    const auto pairDigest = crypto::sha256(decoded);
    {
        std::shared_lock lock(verifiedMutex);
        if (verified.count(pairDigest))
            return std::string(user);
    }
    // A held-back address is refused here, before any lock the other clients need.
    if (throttle.held(req.remote_addr, refusal.summary)) {
        refusal.throttled = true;
        ++throttledRefusals;
        return std::nullopt;
    }
    auto check = std::make_shared<Check>();
    {
        std::unique_lock lock(credentialsMutex);
        if (const auto running = checking.find(pairDigest); running != checking.end()) {
            const std::shared_ptr<Check> other = running->second;
            checkFinished.wait(lock, [&] { return other->done; });
            return other->passed ? std::optional<std::string>(user) : std::nullopt;
        }
        checking.emplace(pairDigest, check);
    }
    // Ends the check for those waiting on it, however this goes.
    struct Finish {
        Impl& d;
        const crypto::Sha256Digest& digest;
        Check& check;
        ~Finish() {
            {
                std::lock_guard lock(d.credentialsMutex);
                check.done = true;
                d.checking.erase(digest);
            }
            d.checkFinished.notify_all();
        }
    } finish{*this, pairDigest, *check};
    if (!passwordMatches(user, password, req.remote_addr))
        return std::nullopt;
    {
        std::unique_lock lock(verifiedMutex);
        if (verified.size() >= kMaxCachedCredentials)
            verified.clear();
        verified.insert(pairDigest);
    }
    std::lock_guard lock(credentialsMutex);
    check->passed = true;
    return std::string(user);
}

bool ServiceHost::Impl::passwordMatches(std::string_view user, std::string_view password,
                                        const std::string& address) {
    if (!throttle.beginCheck(address)) {
        ++throttledRefusals;
        return false;
    }
    const std::shared_ptr<const Users> people = currentUsers();
    if (people->empty())
        return false;
    ++passwordHashes;
    // Every name is compared, through digests, and a password is always hashed (against the
    // first user's hash when the name is unknown): the time taken says nothing about which
    // names exist.
    const auto given = crypto::sha256(user);
    const std::string* hash = &people->front().passwordHash;
    bool userMatches = false;
    for (const User& u : *people) {
        if (crypto::equalInConstantTime(given.data(), u.nameDigest.data(), given.size())) {
            hash = &u.passwordHash;
            userMatches = true;
        }
    }
    const bool passwordRight = PasswordHash::verify(password, *hash);
    if (!userMatches || !passwordRight)
        return false;
    throttle.passed(address);
    return true;
}

void ServiceHost::Impl::adviseSecurePort(httplib::Response& res) const {
    // The operations' replies keep their bytes: only the challenge and the root page say it.
    if (const int secure = advertisedSecurePort.load(std::memory_order_relaxed))
        res.set_header(kSecurePortHeader, std::to_string(secure));
}

void ServiceHost::Impl::buildRoutes() {
    std::vector<Route> built;
    // Pages first: the root page has always been found before any event.
    for (const StaticRoute& page : pages) {
        if (page.open) {
            // A browser asks again for what it has ("no-cache"); with the body's tag it gets
            // 304 and no body: the camera reader's .wasm is 400 KB even gzipped.
            const std::string tag = entityTag(page.body);
            built.push_back(
                {page.path,
                 false,
                 {"GET", "HEAD"},
                 [page, tag](const Call& call, httplib::Response& res, std::string&) {
                     res.status = 200;
                     setPagePolicy(res, page.scripts, page.wasm);
                     res.set_header("Cache-Control", "no-cache");
                     const bool gzip = !page.gzipBody.empty() && acceptsGzip(call.request);
                     if (!page.gzipBody.empty())
                         res.set_header("Vary", "Accept-Encoding");
                     // Bodies the HTTP library may compress on the way get a weak tag: the
                     // bytes sent differ with the browser's encodings, the page does not.
                     const std::string sent = tag + (gzip ? "-gzip\"" : "\"");
                     res.set_header("ETag", page.gzipBody.empty() ? "W/" + sent : sent);
                     if (tagListed(call.request.get_header_value("If-None-Match"), sent)) {
                         res.status = 304;
                         return;
                     }
                     if (gzip) {
                         res.set_header("Content-Encoding", "gzip");
                         res.set_content(page.gzipBody, page.contentType);
                         return;
                     }
                     res.set_content(page.body, page.contentType);
                 },
                 Access::Open});
            continue;
        }
        built.push_back(
            {page.path, false, {}, [this, page](const Call&, httplib::Response& res, std::string&) {
                 adviseSecurePort(res);
                 res.status = 200;
                 res.set_content(page.body, page.contentType);
             }});
    }
    for (const EventDefinition& event : events)
        built.push_back(
            {"/" + event.name, true,
             event.postOnly ? std::vector<std::string>{"POST"} : std::vector<std::string>{},
             [this, &event](const Call& call, httplib::Response& res, std::string& failure) {
                 runEvent(event, call, res, failure);
             }});
    // The console's sign-in, the session a page asks for, the sign-out, and its routes.
    for (const Realm* realm : {&console, &collector}) {
        built.push_back({realm->signInPath, false, {"POST"}, nullptr, Access::SignIn});
        built.push_back({realm->sessionPath, false, {"GET"}, nullptr, Access::Session});
        built.push_back({realm->signOutPath, false, {"POST"}, nullptr, Access::Session});
    }
    // The handhelds' operations through a collector's session, by their exact names.
    for (const EventDefinition& event : events)
        built.push_back(
            {kCollectorOperations + event.name,
             false,
             {"POST"},
             [this, &event](const Call& call, httplib::Response& res, std::string& failure) {
                 runEvent(event, call, res, failure);
             },
             Access::SessionEvent});
    for (const BrowserRoute& route : browserRoutes) {
        const auto same = std::find_if(built.begin(), built.end(), [&](const Route& r) {
            return r.path == route.path && r.access == Access::Session;
        });
        if (same != built.end())
            same->methods.push_back(route.method);
        else
            built.push_back({route.path, false, {route.method}, nullptr, Access::Session});
    }
    for (const BrowserRoute& route : openRoutes) {
        const auto same = std::find_if(built.begin(), built.end(), [&](const Route& r) {
            return r.path == route.path && r.access == Access::Anyone;
        });
        if (same != built.end())
            same->methods.push_back(route.method);
        else
            built.push_back({route.path, false, {route.method}, nullptr, Access::Anyone});
    }
    std::unique_lock lock(routesMutex);
    routes = std::move(built);
}

const ServiceHost::Impl::Route* ServiceHost::Impl::findRoute(const std::string& path) const {
    // An event's path is matched without regard to case and with one trailing "/" dropped:
    // "/LISTARPRODUTO/" reaches listarProduto.
    std::string trimmed = path;
    if (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    for (const Route& r : routes)
        if (r.anyCase ? tallyra::text::equalsIgnoreCase(r.path, trimmed) : r.path == path)
            return &r;
    return nullptr;
}

void ServiceHost::Impl::route(const httplib::Request& req, const std::string& body,
                              const std::string& user, httplib::Response& res,
                              std::string& failure) {
    std::shared_lock lock(routesMutex);
    const Route* found = findRoute(req.path);
    if (!found) {
        res.status = 404;
        res.set_content("Event not found...", kJson);
        return;
    }
    const auto& methods = found->methods;
    if (!methods.empty() &&
        std::find(methods.begin(), methods.end(), req.method) == methods.end()) {
        std::string allowed;
        for (const std::string& method : methods)
            allowed += (allowed.empty() ? "" : ", ") + method;
        res.set_header("Allow", allowed);
        refuse(res, 405, "Método não permitido: use " + allowed + ".", false);
        return;
    }
    found->handler({req, body, user}, res, failure);
}

void ServiceHost::Impl::runEvent(const EventDefinition& event, const Call& call,
                                 httplib::Response& res, std::string& failure) {
    const httplib::Request& req = call.request;
    const std::size_t question = req.target.find('?');
    const std::string_view query = question == std::string::npos
                                       ? std::string_view()
                                       : std::string_view(req.target).substr(question + 1);
    ParamSet params;
    try {
        params = ParamSet::parse(call.body, query, event.declaredParams);
    } catch (const BadRequest& e) {
        res.status = 400;
        res.set_content(e.what(), "text/plain; charset=utf-8");
        return;
    }
    params.setOrigin(call.user, req.remote_addr);

    std::string result;
    try {
        event.handler(params, result);
    } catch (const RequestRefused& e) {
        res.status = e.status();
        res.set_content(e.what(), e.contentType());
        return;
    } catch (const ServiceFailure& e) {
        res.status = e.status();
        res.set_content(e.what(), kJson);
        failure = e.cause();
        return;
    } catch (const std::exception& e) {
        res.status = 500;
        res.set_content(e.what(), kJson);
        return;
    } catch (...) {
        res.status = 500;
        res.set_content("Erro interno do servidor", kJson);
        return;
    }
    res.status = 200;
    res.set_content(frame(event.mode, std::move(result)),
                    event.mode == DataMode::Csv ? kCsv : kJson);
}

void ServiceHost::Impl::handle(const httplib::Request& req, httplib::Response& res,
                               const httplib::ContentReader* reader, bool secure) {
    const auto start = std::chrono::steady_clock::now();
    requestHeadersRead();
    const BodyLength length = bodyLength(req);
    // Reads and drops a body up to `limit` bytes, so that the client, still sending, reads the
    // refusal and its connection can serve the next request; false when the body was longer or
    // could not be read, and the connection must end.
    auto dropped = [&](std::uint64_t limit) {
        if (length.kind == BodyLength::None)
            return true;
        if (!reader || length.kind == BodyLength::Malformed ||
            (length.kind == BodyLength::Sized && length.bytes > limit))
            return false;
        std::uint64_t seen = 0;
        return (*reader)([&](const char*, std::size_t size) {
            seen += size;
            return seen <= limit;
        });
    };
    Refusal refusal;
    std::string failure;
    // What the path reaches, copied: the table is not changed while the service runs, but a
    // route is only ever looked at under its lock.
    std::optional<Route> found;
    {
        std::shared_lock lock(routesMutex);
        if (const Route* r = findRoute(req.path))
            found = Route{r->path, r->anyCase, r->methods, nullptr, r->access};
    }
    // Everything under the console's or the collector's path is a browser's: its own checks,
    // whatever the route.
    Realm* const realm = realmOf(req.path);
    const bool browser = realm && (!found || found->access != Access::Credentials);
    const bool openPage =
        !browser && length.kind == BodyLength::None && found && found->access == Access::Open;
    const bool anyone = found && found->access == Access::Anyone;
    if (anyone) {
        handleOpenRoute(req, res, reader, *found, secure);
    } else if (browser) {
        if (!found) {
            found = Route{req.path, false, {"GET", "HEAD"}, nullptr, Access::Open};
            found->path.clear(); // nothing there: answered 404 after the checks
        }
        handleBrowser(*realm, req, res, reader, *found, secure, failure);
    } else if (openPage) {
        // Nothing to sign in for: a password is neither asked nor checked (nor counted
        // against the address by the throttle).
        route(req, std::string(), std::string(), res, failure);
    } else if (const std::optional<std::string> user = signedIn(req, refusal); !user) {
        // Refused before the body is looked at: a client without the password never makes the
        // service keep anything it sends, and only a form's worth of it is even read.
        adviseSecurePort(res);
        res.set_header("WWW-Authenticate", "Basic realm=\"Tallyra\", charset=\"UTF-8\"");
        refuse(res, 401, "Acesso não autorizado", !dropped(kDropWithoutCredentials));
    } else if (length.kind == BodyLength::Malformed) {
        refuse(res, 400, "Requisição inválida: tamanho do corpo malformado.", true);
    } else if (length.kind == BodyLength::Sized && length.bytes > kMaxBody) {
        refuse(res, 413, kBodyTooLarge, !dropped(kDropLimit));
    } else if (length.kind != BodyLength::None && !reader) {
        // A body the method does not carry is not read, so it must not be taken for the
        // connection's next request.
        requestBodyRead();
        route(req, std::string(), *user, res, failure);
        closeAfterReply(res);
    } else {
        std::string body;
        bool tooLarge = false;
        const bool whole =
            length.kind == BodyLength::None || (*reader)([&](const char* data, std::size_t size) {
                if (size > kMaxBody - body.size()) {
                    tooLarge = true;
                    return false;
                }
                body.append(data, size);
                return true;
            });
        requestBodyRead();
        if (tooLarge) {
            body.clear();
            body.shrink_to_fit();
            refuse(res, 413, kBodyTooLarge, true);
        } else if (!whole) {
            refuse(res, 400, "Requisição inválida: o corpo não chegou inteiro.", true);
        } else {
            route(req, body, *user, res, failure);
        }
    }
    // Asked after the operation ran, so a reply tells the state it left (an open, an apply).
    if (replyHeaders && res.status != 401 && !openPage && !browser && !anyone) {
        for (auto& [name, value] : replyHeaders())
            res.set_header(name, value);
    }
    // A held-back address's refusals are told once a minute, not one line each.
    if (logger && refusal.throttled && refusal.summary > 0) {
        RequestLogEntry entry;
        entry.method = req.method;
        entry.path = "(" + std::to_string(refusal.summary) +
                     " recusas sem conferir a senha: " + req.remote_addr + " errou senhas demais)";
        entry.status = res.status;
        logger(entry);
    } else if (logger && !refusal.throttled) {
        RequestLogEntry entry;
        entry.method = req.method;
        entry.path = req.path;
        entry.status = res.status;
        entry.failure = std::move(failure);
        entry.milliseconds =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        logger(entry);
    }
}

bool ServiceHost::Impl::hostAllowed(const httplib::Request& req) const {
    if (req.get_header_value_count("Host") != 1)
        return false;
    std::vector<std::string> names{"localhost", "127.0.0.1", "::1"};
    if (settings.hostNames)
        for (std::string& name : settings.hostNames())
            names.push_back(std::move(name));
    return hostIsOneOf(req.get_header_value("Host"), names);
}

namespace {

// Whether a browser says the request comes from a page of this same service: a page of
// another site may make the browser send the cookie, but the browser names that site here.
bool fromOurOwnPage(const httplib::Request& req, bool secure) {
    const std::string site = req.get_header_value("Sec-Fetch-Site");
    if (!site.empty() && site != "same-origin" && site != "none")
        return false;
    if (!req.has_header("Origin"))
        return true; // an older browser or the command line; the token still decides
    const std::string expected =
        std::string(secure ? "https://" : "http://") + req.get_header_value("Host");
    return tallyra::text::equalsIgnoreCase(req.get_header_value("Origin"), expected);
}

void noStore(httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
}

// `lasting`: kept by the browser for that long, also across its restarts; zero: until the
// browser closes.
std::string sessionCookie(const std::string& name, const std::string& path,
                          const std::string& value, bool secure, bool ending,
                          std::chrono::seconds lasting = std::chrono::seconds(0)) {
    std::string cookie = name + "=" + value + "; Path=" + path + "; HttpOnly; SameSite=Strict";
    if (secure)
        cookie += "; Secure";
    if (ending)
        cookie += "; Max-Age=0";
    else if (lasting.count() > 0)
        cookie += "; Max-Age=" + std::to_string(lasting.count());
    return cookie;
}

// The session ids a cookie holds: one, or for a realm of several people those joined by '.'
// (which the ids' own digits never hold), the latest first; at most a handful are looked at.
constexpr std::size_t kSessionsPerBrowser = 8;
std::vector<std::string> sessionIds(const std::string& cookie, bool several) {
    std::vector<std::string> ids;
    if (!several) {
        if (!cookie.empty())
            ids.push_back(cookie);
        return ids;
    }
    std::string_view rest = cookie;
    while (!rest.empty() && ids.size() < kSessionsPerBrowser) {
        const std::size_t dot = std::min(rest.find('.'), rest.size());
        if (dot > 0)
            ids.emplace_back(rest.substr(0, dot));
        rest.remove_prefix(std::min(dot + 1, rest.size()));
    }
    return ids;
}

std::string joinIds(const std::vector<std::string>& ids) {
    std::string joined;
    for (const std::string& id : ids)
        joined += (joined.empty() ? "" : ".") + id;
    return joined;
}

void redirect(httplib::Response& res, const std::string& location) {
    res.status = 303;
    res.set_header("Location", location);
    noStore(res);
}

} // namespace

void ServiceHost::Impl::handleOpenRoute(const httplib::Request& req, httplib::Response& res,
                                        const httplib::ContentReader* reader, const Route& found,
                                        bool secure) {
    const BodyLength length = bodyLength(req);
    const bool withBody = length.kind != BodyLength::None;
    setPagePolicy(res, false);
    if (!hostAllowed(req)) {
        refuse(res, 403,
               "Endereço não reconhecido: abra a página pelo nome ou endereço deste computador.",
               withBody);
        return;
    }
    if (std::find(found.methods.begin(), found.methods.end(), req.method) == found.methods.end()) {
        std::string allowed;
        for (const std::string& method : found.methods)
            allowed += (allowed.empty() ? "" : ", ") + method;
        res.set_header("Allow", allowed);
        refuse(res, 405, "Método não permitido: use " + allowed + ".", withBody);
        return;
    }
    // Anyone may post here, but not a page of another site through a visitor's browser.
    if (req.method == "POST" && !fromOurOwnPage(req, secure)) {
        refuse(res, 403, "Pedido recusado: não veio de uma página deste serviço.", withBody);
        return;
    }
    constexpr std::uint64_t kFormLimit = 4 * 1024;
    std::string body;
    if (withBody) {
        if (length.kind == BodyLength::Malformed || !reader ||
            (length.kind == BodyLength::Sized && length.bytes > kFormLimit)) {
            refuse(res, 413, kBodyTooLarge, true);
            return;
        }
        const bool whole = (*reader)([&](const char* data, std::size_t size) {
            if (size > kFormLimit - body.size())
                return false;
            body.append(data, size);
            return true;
        });
        requestBodyRead();
        if (!whole) {
            refuse(res, 413, kBodyTooLarge, true);
            return;
        }
    }
    BrowserRequest request;
    try {
        request = browserRequestOf(req, body, {});
    } catch (const BadRequest& e) {
        refuse(res, 400, e.what(), false);
        return;
    }
    for (const BrowserRoute& r : openRoutes)
        if (r.path == req.path && r.method == req.method) {
            BrowserReply reply;
            try {
                reply = r.handler(request);
            } catch (const std::exception& e) {
                reply = BrowserReply::refusal(500, e.what());
            }
            res.status = reply.status;
            for (const auto& [name, value] : reply.headers)
                res.set_header(name, value);
            if (req.method != "HEAD")
                res.set_content(reply.body, reply.contentType);
            return;
        }
}

void ServiceHost::Impl::handleBrowser(Realm& realm, const httplib::Request& req,
                                      httplib::Response& res, const httplib::ContentReader* reader,
                                      const Route& found, bool secure, std::string& failure) {
    const BodyLength length = bodyLength(req);
    // A body left unread must not be taken for the connection's next request.
    auto unread = [&] {
        if (length.kind != BodyLength::None)
            closeAfterReply(res);
    };
    // A name another site pointed at this machine (DNS rebinding) gets nothing at all.
    if (!hostAllowed(req)) {
        setPagePolicy(res, false);
        refuse(res, 403,
               std::string("Endereço não reconhecido: abra o ") +
                   (realm.managersOnly ? "console" : "coletor") +
                   " pelo nome ou endereço deste computador.",
               length.kind != BodyLength::None);
        return;
    }
    // Plain HTTP carries the password and the cookie in the clear: only within this computer.
    if (!secure && !isLoopback(req.remote_addr)) {
        if (const int port = advertisedSecurePort.load(std::memory_order_relaxed)) {
            std::string host = req.get_header_value("Host");
            if (const auto colon = host.rfind(':');
                colon != std::string::npos && host.find(']', colon) == std::string::npos)
                host.erase(colon);
            res.status = 308;
            res.set_header("Location", "https://" + host + ":" + std::to_string(port) + req.target);
            unread();
        } else {
            refuse(res, 403,
                   std::string(realm.managersOnly ? "O console" : "O coletor") +
                       " só é aberto com conexão segura (HTTPS) ou neste próprio computador.",
                   length.kind != BodyLength::None);
        }
        return;
    }
    // The bare address as people type it leads to the first page, where there are pages.
    if (req.path + "/" == realm.path && hasOpenPages(realm)) {
        redirect(res, realm.path);
        unread();
        return;
    }
    if (found.path.empty()) {
        refuse(res, 404, "Página não encontrada.", length.kind != BodyLength::None);
        return;
    }
    if (std::find(found.methods.begin(), found.methods.end(), req.method) == found.methods.end()) {
        std::string allowed;
        for (const std::string& method : found.methods)
            allowed += (allowed.empty() ? "" : ", ") + method;
        res.set_header("Allow", allowed);
        refuse(res, 405, "Método não permitido: use " + allowed + ".",
               length.kind != BodyLength::None);
        return;
    }
    if (found.access == Access::Open) {
        std::string failure;
        route(req, std::string(), std::string(), res, failure);
        unread();
        return;
    }
    setPagePolicy(res, true);
    // The body of a form: read whole within `limit`, or the request is refused.
    std::string body;
    auto readBody = [&](std::size_t limit) {
        if (length.kind == BodyLength::None)
            return true;
        if (length.kind == BodyLength::Malformed || !reader) {
            refuse(res, 400, "Requisição inválida: tamanho do corpo malformado.", true);
            return false;
        }
        if (length.kind == BodyLength::Sized && length.bytes > limit) {
            refuse(res, 413, kBodyTooLarge, true);
            return false;
        }
        bool tooLarge = false;
        const bool whole = (*reader)([&](const char* data, std::size_t size) {
            if (size > limit - body.size()) {
                tooLarge = true;
                return false;
            }
            body.append(data, size);
            return true;
        });
        requestBodyRead();
        if (tooLarge || !whole) {
            refuse(res, tooLarge ? 413 : 400,
                   tooLarge ? kBodyTooLarge : "Requisição inválida: o corpo não chegou inteiro.",
                   true);
            return false;
        }
        return true;
    };
    if (found.access == Access::SignIn) {
        if (!fromOurOwnPage(req, secure)) {
            refuse(res, 403, "Pedido recusado: não veio de uma página deste console.",
                   length.kind != BodyLength::None);
            return;
        }
        if (readBody(8 * 1024))
            signIn(realm, req, body, res, secure);
        return;
    }
    // A session's route. Where the browser keeps several people's sessions, a request that
    // brings a token runs in the session that token belongs to; one without, in the latest.
    const std::vector<std::string> ids =
        sessionIds(cookieValue(req, realm.cookie), realm.severalPeople);
    const std::string headerToken = req.get_header_value("X-Tallyra-Token");
    std::string id;
    std::optional<BrowserSessions::Session> session;
    for (const std::string& candidate : ids) {
        if (realm.severalPeople && !headerToken.empty() &&
            !realm.sessions.tokenMatches(candidate, headerToken))
            continue;
        if ((session = realm.sessions.use(candidate))) {
            id = candidate;
            break;
        }
    }
    noStore(res);
    if (!session) {
        // No challenge: a browser must not offer its own password box for the console.
        refuse(res, 401, "Sessão encerrada: entre de novo.", length.kind != BodyLength::None);
        return;
    }
    if (!readBody(kMaxBody))
        return;
    BrowserRequest request;
    try {
        request = browserRequestOf(req, body, session->person);
    } catch (const BadRequest& e) {
        refuse(res, 400, e.what(), false);
        return;
    }
    if (req.method == "POST") {
        // A change needs the token only our pages can read, from a page of this service.
        std::string token = req.get_header_value("X-Tallyra-Token");
        if (token.empty())
            token = request.field("token");
        if (!fromOurOwnPage(req, secure) || token.empty() ||
            !realm.sessions.tokenMatches(id, token)) {
            refuse(res, 403,
                   "Pedido recusado: não veio de uma página deste console. Recarregue "
                   "a página e tente de novo.",
                   false);
            return;
        }
    }
    if (req.path == realm.sessionPath) {
        std::string reply = "{\"pessoa\":" + jsonString(session->person) +
                            ",\"token\":" + jsonString(session->token);
        if (realm.severalPeople) {
            // Everyone still signed in on this browser, the latest first: the page sends each
            // one's queued changes with that person's token. The cookie is set again with
            // those alone, and lasts from now.
            std::vector<std::string> live;
            std::string people;
            for (const std::string& other : ids)
                if (const auto s = other == id ? session : realm.sessions.use(other)) {
                    live.push_back(other);
                    people += std::string(people.empty() ? "" : ",") +
                              "{\"pessoa\":" + jsonString(s->person) +
                              ",\"token\":" + jsonString(s->token) + "}";
                }
            reply += ",\"sessoes\":[" + people + "]";
            res.set_header("Set-Cookie", sessionCookie(realm.cookie, realm.path, joinIds(live),
                                                       secure, false, realm.idleLimit));
        }
        res.status = 200;
        res.set_content(reply + "}", kJson);
        return;
    }
    if (req.path == realm.signOutPath) {
        realm.sessions.close(id);
        res.status = 200;
        std::vector<std::string> rest;
        for (const std::string& other : ids)
            if (other != id)
                rest.push_back(other);
        res.set_header("Set-Cookie", rest.empty()
                                         ? sessionCookie(realm.cookie, realm.path, "", secure, true)
                                         : sessionCookie(realm.cookie, realm.path, joinIds(rest),
                                                         secure, false, realm.idleLimit));
        res.set_content("{\"ok\":true}", kJson);
        return;
    }
    if (found.access == Access::SessionEvent) {
        // One of the handhelds' operations, in the name of the session's person: the same
        // run, reply and reply headers as over Basic credentials.
        route(req, body, session->person, res, failure);
        if (replyHeaders)
            for (auto& [name, value] : replyHeaders())
                res.set_header(name, value);
        return;
    }
    for (const BrowserRoute& r : browserRoutes)
        if (r.path == req.path && r.method == req.method) {
            runBrowserRoute(r, request, res);
            return;
        }
    refuse(res, 404, "Página não encontrada.", false);
}

void ServiceHost::Impl::signIn(Realm& realm, const httplib::Request& req, const std::string& body,
                               httplib::Response& res, bool secure) {
    const std::string form = realm.path + "entrar.html?erro=";
    std::map<std::string, std::string, std::less<>> fields;
    try {
        addFormFields(body, fields);
    } catch (const BadRequest&) {
        redirect(res, form + "senha");
        return;
    }
    const std::string& user = fields["usuario"];
    const std::string& password = fields["senha"];
    int summary = 0;
    if (throttle.held(req.remote_addr, summary)) {
        ++throttledRefusals;
        redirect(res, form + "espera");
        return;
    }
    if (user.empty() || !passwordMatches(user, password, req.remote_addr)) {
        redirect(res, form + "senha");
        return;
    }
    const std::shared_ptr<const Users> people = currentUsers();
    const bool manager = std::any_of(people->begin(), people->end(),
                                     [&](const User& u) { return u.name == user && u.manager; });
    if (realm.managersOnly && !manager) {
        redirect(res, form + "gerente");
        return;
    }
    BrowserSessions::Opened opened;
    try {
        opened = realm.sessions.open(user);
    } catch (const std::exception&) {
        refuse(res, 500, "Erro interno do servidor", false);
        return;
    }
    redirect(res, realm.path);
    if (!realm.severalPeople) {
        res.set_header("Set-Cookie",
                       sessionCookie(realm.cookie, realm.path, opened.id, secure, false));
        return;
    }
    // The person just signed in first, then those still signed in on this browser.
    std::vector<std::string> ids{opened.id};
    for (std::string& other : sessionIds(cookieValue(req, realm.cookie), true))
        if (ids.size() < kSessionsPerBrowser && realm.sessions.use(other))
            ids.push_back(std::move(other));
    res.set_header("Set-Cookie", sessionCookie(realm.cookie, realm.path, joinIds(ids), secure,
                                               false, realm.idleLimit));
}

void ServiceHost::Impl::runBrowserRoute(const BrowserRoute& route, const BrowserRequest& request,
                                        httplib::Response& res) {
    BrowserReply reply;
    try {
        reply = route.handler(request);
    } catch (const std::exception&) {
        reply = BrowserReply::refusal(500, "Erro interno do servidor");
    }
    res.status = reply.status;
    for (auto& [name, value] : reply.headers)
        res.set_header(name, value);
    res.set_content(std::move(reply.body), reply.contentType);
}

ServiceHost::ServiceHost()
    : m_impl(std::make_unique<Impl>()) {
    // The root page says the service is there (and, while HTTPS is open, where).
    m_impl->pages.push_back({"/", "text/html; charset=utf-8",
                             "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Tallyra"
                             "</title></head><body><h1>Serviço Tallyra online</h1></body></html>"});
    m_impl->buildRoutes();
}

ServiceHost::~ServiceHost() {
    setActive(false);
}

void ServiceHost::setEvents(std::vector<EventDefinition> events) {
    m_impl->events = std::move(events);
    m_impl->buildRoutes();
}

void ServiceHost::addStaticRoute(StaticRoute page) {
    auto same = std::find_if(m_impl->pages.begin(), m_impl->pages.end(),
                             [&](const StaticRoute& p) { return p.path == page.path; });
    if (same != m_impl->pages.end())
        *same = std::move(page);
    else
        m_impl->pages.push_back(std::move(page));
    m_impl->buildRoutes();
}

void ServiceHost::setSettings(const ServiceSettings& settings) {
    m_impl->settings = settings;
    m_impl->console.sessions.setIdleLimit(settings.browserIdle);
    m_impl->console.idleLimit = settings.browserIdle;
    m_impl->collector.sessions.setIdleLimit(settings.collectorIdle);
    m_impl->collector.idleLimit = settings.collectorIdle;
    setUsers(settings.users);
}

void ServiceHost::setUsers(std::vector<ServiceUser> given) {
    Impl& d = *m_impl;
    auto people = std::make_shared<Impl::Users>();
    for (ServiceUser& u : given)
        if (!u.name.empty() && PasswordHash::isWellFormed(u.passwordHash) &&
            std::none_of(people->begin(), people->end(),
                         [&](const Impl::User& p) { return p.name == u.name; }))
            people->push_back(
                {crypto::sha256(u.name), std::move(u.passwordHash), std::move(u.name), u.manager});
    std::shared_ptr<const Impl::Users> before;
    {
        std::lock_guard lock(d.usersMutex);
        before = std::move(d.users);
        d.users = people;
    }
    {
        std::unique_lock lock(d.verifiedMutex);
        d.verified.clear();
    }
    // A browser signed in as someone whose right to it changed signs in again.
    for (const Impl::User& old : *before) {
        const auto now = std::find_if(people->begin(), people->end(),
                                      [&](const Impl::User& p) { return p.name == old.name; });
        const bool gone = now == people->end() || now->passwordHash != old.passwordHash;
        if (gone || !now->manager)
            d.console.sessions.closeAllOf(old.name);
        if (gone)
            d.collector.sessions.closeAllOf(old.name);
    }
}

void ServiceHost::addBrowserRoute(BrowserRoute route) {
    m_impl->browserRoutes.push_back(std::move(route));
    m_impl->buildRoutes();
}

void ServiceHost::addOpenRoute(BrowserRoute route) {
    m_impl->openRoutes.push_back(std::move(route));
    m_impl->buildRoutes();
}

void ServiceHost::setTlsIdentity(std::shared_ptr<const TlsIdentity> tls) {
    m_impl->settings.tls = tls;
    m_impl->presented.setCurrent(std::move(tls));
}

std::size_t ServiceHost::browserSessions() const {
    return m_impl->console.sessions.openCount();
}

std::size_t ServiceHost::collectorSessions() const {
    return m_impl->collector.sessions.openCount();
}

void ServiceHost::setRequestLogger(std::function<void(const RequestLogEntry&)> logger) {
    m_impl->logger = std::move(logger);
}

void ServiceHost::setReplyHeaders(
    std::function<std::vector<std::pair<std::string, std::string>>()> headers) {
    m_impl->replyHeaders = std::move(headers);
}

#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
namespace {

// The HTTPS server of an identity: TLS 1.2 or later, the identity's certificate with those that
// vouch for it, and its key.
std::unique_ptr<httplib::Server> secureServer(const TlsIdentity& tls, PresentedIdentity& presented,
                                              ConnectionLimits& limits, ConnectionRules rules) {
    auto server = guardedSecureServer(limits, rules, [&tls, &presented](SSL_CTX& context) {
        // The certificate is chosen again at every handshake (see PresentedIdentity).
        SSL_CTX_set_cert_cb(&context, &PresentedIdentity::select, &presented);
        SSL_CTX_set_min_proto_version(&context, TLS1_2_VERSION);
        SSL_CTX_set_options(&context, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
        if (SSL_CTX_use_certificate(&context, tls.certificate()) != 1)
            return false;
        for (X509* vouching : tls.chain())
            if (SSL_CTX_add1_chain_cert(&context, vouching) != 1)
                return false;
        return SSL_CTX_use_PrivateKey(&context, tls.privateKey()) == 1 &&
               SSL_CTX_check_private_key(&context) == 1;
    });
    if (!server->is_valid()) {
        ERR_clear_error();
        throw std::runtime_error(
            "Não foi possível iniciar o serviço seguro: o certificado não pôde ser usado.");
    }
    return server;
}

} // namespace
#endif

void ServiceHost::Impl::configure(httplib::Server& server, bool secure) {
    // httplib takes ownership of the queue it gets from this factory.
    server.new_task_queue = [] {
        return new ThreadPerConnection;
    };
    // The service reads bodies itself (see handle()); this only stops the library from reading
    // a longer one on its own to skip it.
    server.set_payload_max_length(kDropLimit);
    // Replies are small: sending them at once matters more than filling segments (without
    // this each reply waits for the client's delayed acknowledgement, ~40 ms).
    server.set_tcp_nodelay(true);
    // An idle keep-alive connection is closed after a few seconds; switching the service off
    // waits for open connections, so this also bounds how long that takes.
    server.set_keep_alive_timeout(3);
    // A handheld keeps its connection for many requests: every new connection is a new thread,
    // and each thread that has run a statement leaves a little of the database client's
    // per-thread state behind.
    server.set_keep_alive_max_count(1000);
    // A client that stops sending in the middle of a request (or, over TLS, of its handshake)
    // is dropped after a few seconds instead of holding its thread; a handheld sends each
    // request at once.
    server.set_read_timeout(kReadTimeoutSeconds);
    server.set_write_timeout(30);
    auto handler = [this, secure](const httplib::Request& req, httplib::Response& res) {
        handle(req, res, nullptr, secure);
    };
    // Methods that carry a body get it read by the service itself, after the credentials and
    // within the size limit, chunked or not; the library alone would read a chunked body whole
    // before any handler runs.
    auto withBody = [this, secure](const httplib::Request& req, httplib::Response& res,
                                   const httplib::ContentReader& reader) {
        handle(req, res, &reader, secure);
    };
    server.Get(".*", handler);
    server.Post(".*", withBody);
    server.Put(".*", withBody);
    server.Patch(".*", withBody);
    server.Delete(".*", withBody);
    server.Options(".*", handler);
    // The library's own refusals (a request line or header it cannot read, a method nobody
    // serves) get a Portuguese text too, and end the connection: what follows on it cannot be
    // trusted to start a request.
    server.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
            if (!res.body.empty() || res.content_length_ > 0)
                return httplib::Server::HandlerResponse::Unhandled; // the service's own text
            refuse(res, res.status, libraryRefusal(res.status), true);
            return httplib::Server::HandlerResponse::Handled;
        }));
}

ServiceHost::Impl::Listener ServiceHost::Impl::open(std::unique_ptr<httplib::Server> server,
                                                    int port, bool secure) {
    const std::string service = secure ? "serviço seguro" : "serviço";
    // The library hands every socket it makes for listening to this callback before binding;
    // the last one is the one that listens.
    auto listening = std::make_shared<socket_t>(INVALID_SOCKET);
    server->set_socket_options([listening](socket_t sock) {
        applyExclusiveListenOptions(static_cast<int>(sock));
        *listening = sock;
    });
    configure(*server, secure);

    const int asked = port;
    bool bound;
    if (port == 0) {
        port = server->bind_to_any_port(settings.address);
        bound = port > 0;
    } else {
        bound = server->bind_to_port(settings.address, port);
    }
    if (!bound)
        throw std::runtime_error("Não foi possível iniciar o " + service + " na porta " +
                                 std::to_string(asked) +
                                 ": a porta está em uso por outro programa ou não é permitida.");
    widenListenQueue(static_cast<int>(*listening));
    Listener listener;
    listener.port = port;
    listener.server = std::move(server);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    listener.thread = std::thread([s = listener.server.get(), finished] {
        s->listen_after_bind();
        *finished = true;
    });
    // Only a running server can be stopped: returning earlier would let a quick switch-off
    // miss the listener, which would then accept forever.
    while (!listener.server->is_running() && !*finished)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!listener.server->is_running()) {
        listener.thread.join();
        throw std::runtime_error("Não foi possível iniciar o " + service + " na porta " +
                                 std::to_string(port) + ".");
    }
    return listener;
}

void ServiceHost::Impl::close(Listener& listener) {
    if (!listener.server)
        return;
    listener.server->stop();
    if (listener.thread.joinable())
        listener.thread.join();
    listener.server.reset();
    listener.port = 0;
}

void ServiceHost::setActive(bool active) {
    Impl& d = *m_impl;
    if (active == this->active())
        return;
    if (!active) {
        d.advertisedSecurePort = 0;
        Impl::close(d.plain);
        Impl::close(d.secure);
        return;
    }
    if (!d.settings.plainHttp && !d.settings.tls)
        throw std::runtime_error("Não foi possível iniciar o serviço: o HTTP está desligado "
                                 "(SomenteSeguro=1) e o serviço seguro não tem certificado.");
    d.limits = std::make_unique<ConnectionLimits>(std::max(1, d.settings.connectionsPerAddress),
                                                  std::max(1, d.settings.connections));
    const ConnectionRules rules{d.settings.requestHeadersTime, d.settings.requestBodyTime};
    if (d.settings.plainHttp)
        d.plain = d.open(guardedServer(*d.limits, rules), d.settings.port, false);
    if (!d.settings.tls)
        return;
    try {
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
        d.presented.set(d.settings.tls, d.settings.previousTls);
        d.secure = d.open(secureServer(*d.settings.tls, d.presented, *d.limits, rules),
                          d.settings.securePort, true);
        d.advertisedSecurePort = d.secure.port;
#else
        throw std::runtime_error("Este programa foi compilado sem HTTPS.");
#endif
    } catch (...) {
        Impl::close(d.plain);
        throw;
    }
}

bool ServiceHost::active() const {
    return m_impl->plain.server || m_impl->secure.server;
}

int ServiceHost::boundPort() const {
    return m_impl->plain.port;
}

int ServiceHost::boundSecurePort() const {
    return m_impl->secure.port;
}

ServiceCounters ServiceHost::counters() const {
    return {m_impl->passwordHashes.load(), m_impl->throttledRefusals.load()};
}

} // namespace tallyra::service
