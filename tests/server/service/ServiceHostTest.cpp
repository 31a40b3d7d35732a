#include "server/service/ServiceHost.h"

#include "server/service/LoginThrottle.h"
#include "server/service/ParamSet.h"
#include "server/service/PasswordHash.h"
#include "server/service/SchedulingPolicy.h"
#include "server/service/TlsIdentity.h"

#include "server/text/Base64.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#ifndef _WIN32
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace tallyra::service;

namespace {

// One identity for the whole suite: making a key costs little, but nothing here needs more.
std::shared_ptr<const TlsIdentity> testIdentity() {
    static const auto identity =
        std::make_shared<const TlsIdentity>(TlsIdentity::create("localhost", {"127.0.0.1"}));
    return identity;
}

// A client of `port` over HTTPS that trusts only the test's certificate, or over plain HTTP.
// HTTPS goes to "localhost", a name the certificate holds: cpp-httplib built with MinGW checks
// the server's name as a host name even when it is an address.
std::unique_ptr<httplib::Client> clientOf(int port, bool secure) {
    // Replies wait for the event, not for a time: a slow password check on a loaded machine
    // (under Wine, several handshakes at once) must not read as no answer.
    auto patient = [](std::unique_ptr<httplib::Client> client) {
        client->set_connection_timeout(30, 0);
        client->set_read_timeout(60, 0);
        client->set_write_timeout(30, 0);
        return client;
    };
    if (!secure)
        return patient(std::make_unique<httplib::Client>("127.0.0.1", port));
    auto client = std::make_unique<httplib::Client>("https://localhost:" + std::to_string(port));
    X509_STORE* trusted = X509_STORE_new(); // owned by the client from here on
    X509_STORE_add_cert(trusted, testIdentity()->certificate());
    client->set_ca_cert_store(trusted);
    client->enable_server_certificate_verification(true);
    return patient(std::move(client));
}

#ifndef _WIN32
// A client that writes raw bytes to the service, over TLS or not, and watches the connection:
// what the service answers and whether it closes it. Every wait ends after a generous time.
class RawConnection {
public:
    // `from`: the loopback address the connection comes from (any of 127.0.0.0/8).
    RawConnection(int port, bool secure, const char* from = "127.0.0.1") {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        timeval generous{30, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &generous, sizeof generous);
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &generous, sizeof generous);
        sockaddr_in source{};
        source.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &source.sin_addr);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&source), sizeof source);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        m_open = ::connect(m_fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
        if (m_open && secure) {
            static SSL_CTX* const context = SSL_CTX_new(TLS_client_method());
            m_ssl = SSL_new(context);
            SSL_set_fd(m_ssl, m_fd);
            m_open = SSL_connect(m_ssl) == 1;
        }
    }
    ~RawConnection() {
        if (m_ssl)
            SSL_free(m_ssl);
        ::close(m_fd);
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return m_open; }
    // False once the service no longer takes the bytes (it closed the connection).
    bool send(const std::string& bytes) {
        if (!m_open)
            return false;
        const int n =
            m_ssl ? SSL_write(m_ssl, bytes.data(), static_cast<int>(bytes.size()))
                  : static_cast<int>(::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL));
        return n == static_cast<int>(bytes.size());
    }
    // Whether the service has written something (a reply, or the end of the connection).
    bool answered() const {
        pollfd p{m_fd, POLLIN, 0};
        if (!m_ssl)
            return ::poll(&p, 1, 0) > 0;
        // Over TLS the service also writes records that are no reply (session tickets after
        // the handshake): only a reply's bytes, or the connection's end, count.
        if (SSL_pending(m_ssl) > 0)
            return true;
        if (::poll(&p, 1, 0) <= 0)
            return false;
        const int flags = ::fcntl(m_fd, F_GETFL);
        ::fcntl(m_fd, F_SETFL, flags | O_NONBLOCK);
        char byte;
        const int n = SSL_peek(m_ssl, &byte, 1);
        const bool waiting = n <= 0 && SSL_get_error(m_ssl, n) == SSL_ERROR_WANT_READ;
        ::fcntl(m_fd, F_SETFL, flags);
        return !waiting;
    }
    // Whether the last readToEnd ended because the generous wait ran out, not because the
    // service closed the connection.
    bool timedOut() const { return m_timedOut; }
    // Everything the service writes until it closes the connection; empty if it never writes.
    std::string readToEnd() {
        std::string all;
        char buffer[4096];
        for (;;) {
            errno = 0;
            const int n = m_ssl ? SSL_read(m_ssl, buffer, sizeof buffer)
                                : static_cast<int>(::recv(m_fd, buffer, sizeof buffer, 0));
            if (n <= 0) {
                m_timedOut = errno == EAGAIN || errno == EWOULDBLOCK;
                break;
            }
            all.append(buffer, static_cast<std::size_t>(n));
        }
        return all;
    }

private:
    int m_fd = -1;
    SSL* m_ssl = nullptr;
    bool m_open = false;
    bool m_timedOut = false;
};
#endif

// The host without a database behind it: events that answer from their parameters alone,
// served on loopback ports (plain and secure, as the program serves them) and reached through
// a real client over the case's transport: true for HTTPS.
class ServiceHostTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        const auto echo = [](const ParamSet& p, std::string& result) {
            result = p.asText("texto");
        };
        m_host.setEvents({
            {"Eco", DataMode::Raw, {"texto"}, echo},
            {"EcoEmbrulhado", DataMode::Dataware, {"texto"}, echo},
            {"Falha",
             DataMode::Raw,
             {},
             [](const ParamSet&, std::string&) {
                 throw std::runtime_error("Produto não encontrado");
             }},
        });
        start("coletor", PasswordHash::make("s3nh@", 1000));
    }

    static ServiceSettings loopbackSettings(const std::string& user, const std::string& hash) {
        ServiceSettings settings;
        settings.address = "127.0.0.1";
        settings.port = 0;
        settings.securePort = 0;
        settings.tls = testIdentity();
        settings.users = {{user, hash}};
        return settings;
    }

    void start(const std::string& user, const std::string& hash) {
        m_host.setActive(false);
        m_host.setSettings(loopbackSettings(user, hash));
        m_host.setActive(true);
        m_client = client();
        m_client->set_basic_auth("coletor", "s3nh@");
    }

    bool secure() const { return GetParam(); }
    int port() const { return secure() ? m_host.boundSecurePort() : m_host.boundPort(); }
    std::unique_ptr<httplib::Client> client() const { return clientOf(port(), secure()); }

    httplib::Result get(const std::string& target) { return m_client->Get(target); }

    ServiceHost m_host;
    std::unique_ptr<httplib::Client> m_client;
};

} // namespace

TEST_P(ServiceHostTest, RoutesEventsByNameWithoutRegardToCaseAndOneTrailingSlash) {
    struct Case {
        const char* target;
        int status;
        const char* body;
    } const cases[] = {
        {"/eco?texto=ol%C3%A1", 200, "olá"},
        {"/ECO/?texto=a%20b", 200, "a b"},
        {"/Eco", 200, "{\"MESSAGE\":\"OK\",  \"RESULT\":\"OK\"}"},
        {"/outro/eco", 404, "Event not found..."},
        {"/nada", 404, "Event not found..."},
        {"/falha", 500, "Produto não encontrado"},
    };
    for (const Case& c : cases) {
        const auto res = get(c.target);
        ASSERT_TRUE(res) << c.target << ": " << httplib::to_string(res.error());
        EXPECT_EQ(res->status, c.status) << c.target;
        EXPECT_EQ(res->body, c.body) << c.target;
    }
    const auto root = get("/");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->status, 200);
    EXPECT_NE(root->body.find("Serviço Tallyra online"), std::string::npos);
}

TEST_P(ServiceHostTest, FramesTheResultAsTheEventsDataModeAsks) {
    const std::pair<const char*, const char*> cases[] = {
        {"abc", "{\"PARAMS\":[null], \"RESULT\":[\"abc\"]}"},
        {"\"abc\"", "{\"PARAMS\":[null], \"RESULT\":[\"abc\"]}"},
        {"[{\"A\":1}]", "{\"PARAMS\":[null], \"RESULT\":[[{\"A\":1}]]}"},
    };
    for (const auto& [text, framed] : cases) {
        const auto res = m_client->Post("/EcoEmbrulhado", httplib::Params{{"texto", text}});
        ASSERT_TRUE(res) << text;
        EXPECT_EQ(res->status, 200) << text;
        EXPECT_EQ(res->body, framed) << text;
        EXPECT_EQ(res->get_header_value("Content-Type"), "application/json; charset=utf-8");
    }
}

TEST_P(ServiceHostTest, AnswersEveryRequest401WithoutTheRightPairOrWithoutAUsableHash) {
    const auto asked = [&](const char* user, const char* password) {
        m_client->set_basic_auth(user, password);
        const auto res = get("/eco?texto=x");
        EXPECT_TRUE(res);
        return res ? res->status : 0;
    };
    EXPECT_EQ(asked("coletor", "s3nh@"), 200);
    EXPECT_EQ(asked("coletor", "s3nh"), 401);
    EXPECT_EQ(asked("Coletor", "s3nh@"), 401);
    EXPECT_EQ(asked("", ""), 401);

    start("coletor", "s3nh@"); // a plain password where the hash belongs
    EXPECT_EQ(asked("coletor", "s3nh@"), 401);
    const auto res = get("/");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->get_header_value("WWW-Authenticate"),
              "Basic realm=\"Tallyra\", charset=\"UTF-8\"");
}

// Pages sit in the same table as the events, at their exact path, behind the same credentials;
// an event taking POST alone answers other methods 405 and names what it takes.
TEST_P(ServiceHostTest, PagesAndEventsShareOneRouteTableBehindTheCredentials) {
    m_host.setActive(false);
    m_host.addStaticRoute({"/coletor/app.js", "text/javascript; charset=utf-8", "let a = 1;"});
    m_host.addStaticRoute({"/", "text/html; charset=utf-8", "<p>outra raiz</p>"});
    auto events = std::vector<EventDefinition>{
        {"Eco", DataMode::Raw, {"texto"}, [](const ParamSet& p, std::string& result) {
             result = p.asText("texto");
         }}};
    events.push_back(events.front());
    events.back().name = "SoPost";
    events.back().postOnly = true;
    m_host.setEvents(events);
    start("coletor", PasswordHash::make("s3nh@", 1000));

    const auto page = get("/coletor/app.js");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->body, "let a = 1;");
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
    const auto root = get("/");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->body, "<p>outra raiz</p>");
    for (const char* other : {"/COLETOR/APP.JS", "/coletor/app.js/", "/coletor"}) {
        const auto res = get(other);
        ASSERT_TRUE(res) << other;
        EXPECT_EQ(res->status, 404) << other;
    }
    const auto echo = get("/eco/?texto=x");
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->body, "x");
    const auto refused = get("/sopost?texto=x");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 405);
    EXPECT_EQ(refused->get_header_value("Allow"), "POST");
    const auto posted = m_client->Post("/SoPost", httplib::Params{{"texto", "y"}});
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->body, "y");

    auto stranger = client();
    const auto unsigned_ = stranger->Get("/coletor/app.js");
    ASSERT_TRUE(unsigned_);
    EXPECT_EQ(unsigned_->status, 401);
    EXPECT_EQ(unsigned_->body.find("let a"), std::string::npos);
}

// An open page (the guide) is read without signing in, by GET or HEAD alone, with headers that
// keep it from running or showing anything but itself; every other route still asks.
TEST_P(ServiceHostTest, AnOpenPageIsReadWithoutCredentialsAndNothingElseIs) {
    m_host.setActive(false);
    StaticRoute guide{"/console/guia/", "text/html; charset=utf-8", "<h1>Guia</h1>"};
    guide.open = true;
    m_host.addStaticRoute(guide);
    m_host.addStaticRoute({"/coletor/app.js", "text/javascript; charset=utf-8", "let a = 1;"});
    start("coletor", PasswordHash::make("s3nh@", 1000));

    auto stranger = client();
    const auto page = stranger->Get("/console/guia/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->body, "<h1>Guia</h1>");
    EXPECT_EQ(page->get_header_value("Content-Security-Policy"),
              "default-src 'none'; img-src 'self'; style-src 'self'; frame-ancestors 'none'");
    EXPECT_EQ(page->get_header_value("X-Content-Type-Options"), "nosniff");
    EXPECT_FALSE(page->has_header("WWW-Authenticate"));
    const auto head = stranger->Head("/console/guia/");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_TRUE(head->body.empty());

    const auto posted =
        stranger->Post("/console/guia/", "x=1", "application/x-www-form-urlencoded");
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->status, 405) << "a request with a body is no reader's";
    for (const char* closed : {"/coletor/app.js", "/"}) {
        const auto res = stranger->Get(closed);
        ASSERT_TRUE(res) << closed;
        EXPECT_EQ(res->status, 401) << closed;
    }
    // The console's path is the browsers': nothing else there, and nothing to sign in for.
    for (const char* missing : {"/console/guia", "/console/guia/x"}) {
        const auto res = stranger->Get(missing);
        ASSERT_TRUE(res) << missing;
        EXPECT_EQ(res->status, 404) << missing;
        EXPECT_FALSE(res->has_header("WWW-Authenticate"));
    }
    stranger->set_basic_auth("coletor", "errada"); // wrong credentials do not matter here
    const auto again = stranger->Get("/console/guia/");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200);
}

// A client's first requests often arrive together: with the right pair they are all let in
// after one password check, however many there are; a wrong pair is still refused.
TEST_P(ServiceHostTest, RequestsArrivingTogetherWithTheRightPairAreAllLetIn) {
    // a slow hash, so the requests meet while the first check runs
    start("coletor", PasswordHash::make("s3nh@", 400000));
    for (const auto& [password, expected] :
         {std::pair<std::string, int>{"s3nh@", 200}, std::pair<std::string, int>{"errada", 401}}) {
        constexpr int kClients = 2 * LoginThrottle::kChecksPerWindow;
        std::vector<int> statuses(kClients);
        std::vector<std::thread> clients;
        for (int i = 0; i < kClients; ++i)
            clients.emplace_back([&, i, password = password] {
                auto client = this->client();
                client->set_basic_auth("coletor", password);
                const auto res = client->Get("/eco?texto=x");
                statuses[i] = res ? res->status : 0;
            });
        for (auto& c : clients)
            c.join();
        EXPECT_EQ(statuses, std::vector<int>(kClients, expected)) << password;
    }
}

// A reply being sent must not take the processor from the thread running database jobs for
// every connection: requests are handled on threads that do not preempt on waking.
TEST_P(ServiceHostTest, RequestsAreHandledOnThreadsThatDoNotPreemptWhenWoken) {
#ifndef __linux__
    GTEST_SKIP() << "only Linux has such a setting";
#endif
    std::atomic<int> prepared{-1};
    m_host.setActive(false);
    m_host.setEvents({{"Onde", DataMode::Raw, {}, [&](const ParamSet&, std::string& result) {
                           prepared = connectionThreadPrepared() ? 1 : 0;
                           result = "ok";
                       }}});
    start("coletor", PasswordHash::make("s3nh@", 1000));
    const auto res = get("/onde");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(prepared, 1);
    EXPECT_FALSE(connectionThreadPrepared()); // the caller's own thread is left as it was
}

// The port of the case's transport is taken: the second service says which, and leaves none
// of its ports open.
TEST_P(ServiceHostTest, APortAlreadyListenedOnIsRefusedWithAReadableError) {
    ServiceHost second;
    ServiceSettings settings = loopbackSettings("coletor", PasswordHash::make("s3nh@", 1000));
    (secure() ? settings.securePort : settings.port) = port();
    second.setSettings(settings);
    try {
        second.setActive(true);
        FAIL() << "a second service started on the same port";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(std::to_string(port())), std::string::npos)
            << e.what();
        if (secure()) {
            EXPECT_NE(std::string(e.what()).find("serviço seguro"), std::string::npos) << e.what();
        }
    }
    EXPECT_FALSE(second.active());
    EXPECT_EQ(second.boundPort(), 0);
    EXPECT_EQ(second.boundSecurePort(), 0);
    const auto res = get("/eco?texto=ainda");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "ainda");
}

#ifndef _WIN32
// A body is bounded before it is kept, chunked or not, and a client without the password never
// gets a byte of it read: the service answers and closes the connection while the client is
// still sending, and no refusal carries back what was sent.
TEST_P(ServiceHostTest, BodiesAreBoundedAndNotReadWithoutCredentials) {
    constexpr std::size_t kOffered = 64u * 1024 * 1024;
    const std::string pair = tallyra::text::encodeBase64("coletor:s3nh@");
    struct Case {
        const char* name;
        bool credentials;
        bool chunked;
        std::size_t size;
        int status;
        const char* text;
    } const cases[] = {
        {"chunked, no password", false, true, kOffered, 401, "Acesso não autorizado"},
        {"sized, no password", false, false, kOffered, 401, "Acesso não autorizado"},
        {"chunked, too large", true, true, kOffered, 413,
         "Requisição grande demais: o corpo passa de 1 MB."},
        {"sized, too large", true, false, kOffered, 413,
         "Requisição grande demais: o corpo passa de 1 MB."},
        {"chunked, small", true, true, 20000, 200, nullptr},
    };
    for (const Case& c : cases) {
        RawConnection conn(port(), secure());
        ASSERT_TRUE(conn.connected()) << c.name;
        std::string head = "POST /eco HTTP/1.1\r\nHost: x\r\n"
                           "Content-Type: application/x-www-form-urlencoded\r\n";
        if (c.credentials)
            head += "Authorization: Basic " + pair + "\r\n";
        head += c.chunked ? std::string("Transfer-Encoding: chunked\r\n")
                          : "Content-Length: " + std::to_string(c.size + 6) + "\r\n";
        ASSERT_TRUE(conn.send(head + "\r\n")) << c.name;
        const std::string piece(16 * 1024, '7');
        std::size_t sent = 0;
        auto sendPart = [&](const std::string& bytes) {
            if (!c.chunked)
                return conn.send(bytes);
            char size[16];
            std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
            return conn.send(size + bytes + "\r\n");
        };
        bool taken = sendPart("texto=");
        while (taken && sent < c.size && !conn.answered()) {
            const std::size_t n = std::min(piece.size(), c.size - sent);
            taken = sendPart(piece.substr(0, n));
            sent += n;
        }
        if (taken && sent == c.size && c.chunked)
            conn.send("0\r\n\r\n");
        const std::string reply = conn.readToEnd();
        ASSERT_GE(reply.size(), 12u) << c.name;
        EXPECT_EQ(std::atoi(reply.c_str() + 9), c.status) << c.name << ": " << reply.substr(0, 200);
        const std::string body = reply.substr(reply.find("\r\n\r\n") + 4);
        if (c.text) {
            EXPECT_LT(sent, c.size) << c.name << ": the service read the whole body";
            EXPECT_EQ(body, c.text) << c.name;
            EXPECT_NE(reply.find("Connection: close"), std::string::npos) << c.name;
        } else {
            EXPECT_EQ(body.size(), c.size) << c.name;
        }
    }
}

// Refusals the HTTP library makes before the service sees the request carry a Portuguese
// text as well.
TEST_P(ServiceHostTest, RefusalsBeforeTheServiceSeesTheRequestSayWhy) {
    const std::string pair = tallyra::text::encodeBase64("coletor:s3nh@");
    struct Case {
        const char* name;
        std::string request;
        int status;
    } const cases[] = {
        {"header too long",
         "GET /eco HTTP/1.1\r\nHost: x\r\nAuthorization: Basic " + std::string(9000, 'A') +
             "\r\n\r\n",
         400},
        {"no HTTP", "oi\r\n\r\n", 400},
        {"path too long", "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", 414},
        {"two lengths",
         "POST /eco HTTP/1.1\r\nHost: x\r\nAuthorization: Basic " + pair +
             "\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabc",
         400},
        {"length and chunks",
         "POST /eco HTTP/1.1\r\nHost: x\r\nAuthorization: Basic " + pair +
             "\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         400},
    };
    for (const Case& c : cases) {
        RawConnection conn(port(), secure());
        ASSERT_TRUE(conn.connected()) << c.name;
        ASSERT_TRUE(conn.send(c.request)) << c.name;
        const std::string reply = conn.readToEnd();
        ASSERT_GE(reply.size(), 12u) << c.name;
        EXPECT_EQ(std::atoi(reply.c_str() + 9), c.status) << c.name;
        const std::string body = reply.substr(reply.find("\r\n\r\n") + 4);
        EXPECT_FALSE(body.empty()) << c.name << ": " << reply;
        EXPECT_NE(body.find("Requisição"), std::string::npos) << c.name << ": " << body;
    }
}
#endif

#ifndef _WIN32
// A connection that says nothing, or stops in the middle of its request line, headers or body,
// is closed by the service instead of holding its thread; the wait below only ends a test that
// would otherwise hang.
TEST_P(ServiceHostTest, ConnectionsThatStopSendingAreClosed) {
    const std::string pair = tallyra::text::encodeBase64("coletor:s3nh@");
    const std::string partial[] = {
        "",
        "GET /eco HT",
        "GET /eco HTTP/1.1\r\nHost: x\r\nAuthor",
        "POST /eco HTTP/1.1\r\nHost: x\r\nAuthorization: Basic " + pair +
            "\r\nContent-Length: 100\r\n\r\ntexto=",
    };
    std::vector<std::unique_ptr<RawConnection>> connections;
    for (const std::string& bytes : partial) {
        connections.push_back(std::make_unique<RawConnection>(port(), secure()));
        ASSERT_TRUE(connections.back()->connected());
        if (!bytes.empty())
            ASSERT_TRUE(connections.back()->send(bytes));
    }
    for (std::size_t i = 0; i < connections.size(); ++i) {
        connections[i]->readToEnd();
        EXPECT_FALSE(connections[i]->timedOut()) << "connection " << i << " still open";
    }
}

// A request must arrive whole within its time, however its bytes are spread: a client sending a
// byte of its headers, or of its body, now and then (far more often than the read timeout) is
// dropped all the same. The waits below only end a test that would otherwise hang.
TEST_P(ServiceHostTest, RequestsTricklingInAreClosedAtTheirDeadline) {
    ServiceSettings settings = loopbackSettings("coletor", PasswordHash::make("s3nh@", 1000));
    settings.requestHeadersTime = std::chrono::milliseconds(1000);
    settings.requestBodyTime = std::chrono::milliseconds(1000);
    m_host.setActive(false);
    m_host.setSettings(settings);
    m_host.setActive(true);
    const std::string pair = tallyra::text::encodeBase64("coletor:s3nh@");
    const struct {
        const char* what;
        std::string start;
    } cases[] = {
        {"headers", "GET /eco?texto=x HTTP/1.1\r\nHost: x\r\nX-Lento: "},
        {"body", "POST /eco HTTP/1.1\r\nHost: x\r\nAuthorization: Basic " + pair +
                     "\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                     "Content-Length: 100000\r\n\r\ntexto="},
    };
    for (const auto& c : cases) {
        RawConnection connection(port(), secure());
        ASSERT_TRUE(connection.connected()) << c.what;
        ASSERT_TRUE(connection.send(c.start)) << c.what;
        bool dropped = false;
        for (int i = 0; i < 300 && !dropped; ++i) { // a byte every 0.2 s, for at most a minute
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            dropped = connection.answered() || !connection.send("a");
        }
        EXPECT_TRUE(dropped) << c.what << ": still taking bytes";
        connection.readToEnd();
        EXPECT_FALSE(connection.timedOut()) << c.what << ": still open";
    }
    // A request in time on a new connection is answered as ever.
    const auto res = clientOf(port(), secure())->Get("/eco?texto=x");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 401);
}

// Connections beyond the bound of their address, or of the service, are refused as they
// arrive, while the connections held go on; an address holding few connections (a handheld)
// still gets in when clients at other addresses have filled the service.
TEST_P(ServiceHostTest, ConnectionsBeyondTheBoundsAreRefusedAndOthersServed) {
    std::mutex lock;
    std::condition_variable changed;
    int waiting = 0;
    bool release = false;
    m_host.setActive(false);
    m_host.setEvents({
        {"Eco",
         DataMode::Raw,
         {"texto"},
         [](const ParamSet& p, std::string& result) {
             result = p.asText("texto");
         }},
        {"Espera",
         DataMode::Raw,
         {},
         [&](const ParamSet&, std::string& result) {
             std::unique_lock l(lock);
             ++waiting;
             changed.notify_all();
             changed.wait_for(l, std::chrono::seconds(60), [&] { return release; });
             result = "liberado";
         }},
    });
    ServiceSettings settings = loopbackSettings("coletor", PasswordHash::make("s3nh@", 1000));
    settings.connectionsPerAddress = 3;
    settings.connections = 5; // and 6 for addresses holding fewer than two
    m_host.setSettings(settings);
    m_host.setActive(true);
    const std::string request = "GET /%s HTTP/1.1\r\nHost: x\r\nAuthorization: Basic " +
                                tallyra::text::encodeBase64("coletor:s3nh@") +
                                "\r\nConnection: close\r\n\r\n";
    auto ask = [&](const char* from, const std::string& target) {
        auto connection = std::make_unique<RawConnection>(port(), secure(), from);
        std::string bytes = request;
        bytes.replace(bytes.find("%s"), 2, target);
        if (connection->connected())
            connection->send(bytes);
        return connection;
    };
    // What a refused connection sees: over HTTPS the end before any handshake, over HTTP a
    // 503 that says why.
    auto expectRefused = [&](const char* from) {
        RawConnection refused(port(), secure(), from);
        if (!refused.connected())
            return;
        const std::string reply = refused.readToEnd();
        EXPECT_FALSE(refused.timedOut()) << from;
        if (secure()) {
            EXPECT_EQ(reply, "") << from;
        } else {
            EXPECT_NE(reply.find("503"), std::string::npos) << reply;
            EXPECT_NE(reply.find("Conexões demais"), std::string::npos) << reply;
        }
    };
    auto waitFor = [&](int count) {
        std::unique_lock l(lock);
        return changed.wait_for(l, std::chrono::seconds(60), [&] { return waiting == count; });
    };

    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 3; ++i)
        held.push_back(ask("127.0.0.1", "espera"));
    ASSERT_TRUE(waitFor(3));
    expectRefused("127.0.0.1"); // its address holds its three
    for (int i = 0; i < 2; ++i)
        held.push_back(ask("127.0.0.2", "espera"));
    ASSERT_TRUE(waitFor(5));
    expectRefused("127.0.0.2"); // the service holds its five, and this address two of them
    // An address holding fewer than two still gets in, up to a quarter beyond.
    const std::string other = ask("127.0.0.3", "eco?texto=servido")->readToEnd();
    EXPECT_NE(other.find("servido"), std::string::npos) << other;
    held.push_back(ask("127.0.0.3", "espera"));
    ASSERT_TRUE(waitFor(6));
    expectRefused("127.0.0.4"); // nobody beyond that
    {
        std::lock_guard l(lock);
        release = true;
    }
    changed.notify_all();
    for (auto& connection : held) {
        const std::string reply = connection->readToEnd();
        EXPECT_NE(reply.find("liberado"), std::string::npos) << reply;
    }
    const std::string after = ask("127.0.0.4", "eco?texto=depois")->readToEnd();
    EXPECT_NE(after.find("depois"), std::string::npos) << after;
}
#endif

INSTANTIATE_TEST_SUITE_P(Transports, ServiceHostTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Https" : "Http"; });

namespace {

class ServiceHostPortsTest : public ::testing::Test {
protected:
    static EventDefinition echo() {
        return {"Eco", DataMode::Raw, {"texto"}, [](const ParamSet& p, std::string& result) {
                    result = p.asText("texto");
                }};
    }
    static ServiceSettings settings() {
        ServiceSettings s;
        s.address = "127.0.0.1";
        s.port = 0;
        s.securePort = 0;
        s.tls = testIdentity();
        s.users = {{"coletor", PasswordHash::make("s3nh@", 1000)}};
        return s;
    }
};

} // namespace

// What a client reads is the same over either port: status, every header and the body.
TEST_F(ServiceHostPortsTest, BothPortsAnswerWithTheSameBytes) {
    ServiceHost host;
    host.setEvents({echo()});
    host.setSettings(settings());
    host.setActive(true);
    auto plain = clientOf(host.boundPort(), false);
    auto secure = clientOf(host.boundSecurePort(), true);
    for (auto* c : {plain.get(), secure.get()})
        c->set_basic_auth("coletor", "s3nh@");
    for (const char* target : {"/eco?texto=ol%C3%A1", "/", "/nada", "/eco?texto=%ZZ"}) {
        const auto a = plain->Get(target);
        const auto b = secure->Get(target);
        ASSERT_TRUE(a && b) << target;
        EXPECT_EQ(a->status, b->status) << target;
        EXPECT_EQ(a->headers, b->headers) << target;
        EXPECT_EQ(a->body, b->body) << target;
    }
    plain->set_basic_auth("coletor", "errada");
    secure->set_basic_auth("coletor", "errada");
    const auto a = plain->Get("/eco");
    const auto b = secure->Get("/eco");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->status, 401);
    EXPECT_EQ(a->headers, b->headers);
    EXPECT_EQ(a->body, b->body);
}

// One allowance of password checks per client address, whichever port the guesses come
// through: switching ports wins a guesser nothing.
TEST_F(ServiceHostPortsTest, TheLoginThrottleSpansBothPorts) {
    ServiceHost host;
    host.setEvents({echo()});
    host.setSettings(settings());
    host.setActive(true);
    auto plain = clientOf(host.boundPort(), false);
    plain->set_basic_auth("coletor", "errada");
    for (int i = 0; i < LoginThrottle::kChecksPerWindow; ++i)
        ASSERT_EQ(plain->Get("/eco")->status, 401);
    auto secure = clientOf(host.boundSecurePort(), true);
    secure->set_basic_auth("coletor", "s3nh@");
    const auto held = secure->Get("/eco?texto=x");
    ASSERT_TRUE(held);
    EXPECT_EQ(held->status, 401) << "the address is held back on the other port too";
}

// Plain HTTP off: only the secure port opens; with no certificate either, nothing starts.
TEST_F(ServiceHostPortsTest, OnlySecureLeavesThePlainPortClosed) {
    ServiceHost host;
    host.setEvents({echo()});
    ServiceSettings s = settings();
    s.plainHttp = false;
    host.setSettings(s);
    host.setActive(true);
    EXPECT_EQ(host.boundPort(), 0);
    ASSERT_NE(host.boundSecurePort(), 0);
    auto secure = clientOf(host.boundSecurePort(), true);
    secure->set_basic_auth("coletor", "s3nh@");
    const auto res = secure->Get("/eco?texto=x");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "x");
    host.setActive(false);

    s.tls = nullptr;
    host.setSettings(s);
    EXPECT_THROW(host.setActive(true), std::runtime_error);
    EXPECT_FALSE(host.active());
}

// A route for anyone (the authority's page): no credentials on either port, but the Host must
// name this machine, and a form may be posted only from a page of this service; the
// certificate presented can be replaced while the service runs, from the next handshake on.
TEST_F(ServiceHostPortsTest, AnOpenRouteAsksNoPasswordButChecksHostAndOrigin) {
    ServiceHost host;
    host.setEvents({echo()});
    host.setSettings(settings());
    std::vector<std::string> told;
    host.addOpenRoute({"GET", "/ca", [](const BrowserRequest&) {
                           return BrowserReply{200, "text/html; charset=utf-8", "pagina", {}};
                       }});
    host.addOpenRoute({"POST", "/ca/situacao", [&](const BrowserRequest& r) {
                           told.push_back(r.field("confiavel"));
                           return BrowserReply::json("{\"ok\":true}");
                       }});
    host.setActive(true);
    for (const bool secure : {false, true}) {
        SCOPED_TRACE(secure ? "https" : "http");
        auto c = clientOf(secure ? host.boundSecurePort() : host.boundPort(), secure);
        auto page = c->Get("/ca");
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200);
        EXPECT_EQ(page->body, "pagina");
        EXPECT_EQ(page->get_header_value("Content-Security-Policy").rfind("default-src 'none'", 0),
                  0u);
        EXPECT_EQ(c->Get("/ca", {{"Host", "outro.exemplo"}})->status, 403);
        EXPECT_EQ(c->Post("/ca", "", "text/plain")->status, 405);
        EXPECT_EQ(c->Post("/ca/situacao", {{"Origin", "http://outro.exemplo"}}, "confiavel=1",
                          "application/x-www-form-urlencoded")
                      ->status,
                  403);
        EXPECT_EQ(
            c->Post("/ca/situacao", "confiavel=1", "application/x-www-form-urlencoded")->status,
            200);
    }
    EXPECT_EQ(told, (std::vector<std::string>{"1", "1"}));

    // Another certificate from the next handshake on (the client trusts only the first one),
    // while a connection already open goes on with the one it began with.
    auto before = clientOf(host.boundSecurePort(), true);
    before->set_keep_alive(true);
    ASSERT_EQ(before->Get("/ca")->status, 200);
    host.setTlsIdentity(
        std::make_shared<const TlsIdentity>(TlsIdentity::create("outro", {"10.1.2.3"})));
    const auto kept = before->Get("/ca");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->status, 200);
    EXPECT_FALSE(clientOf(host.boundSecurePort(), true)->Get("/ca"));
    host.setTlsIdentity(testIdentity());
    const auto again = clientOf(host.boundSecurePort(), true)->Get("/ca");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200);
}
