#include "server/service/ServiceHost.h"

#include "server/service/LoginThrottle.h"
#include "server/service/ParamSet.h"
#include "server/service/PasswordHash.h"
#include "server/service/SchedulingPolicy.h"
#include "server/service/TlsIdentity.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/x509.h>

#include <atomic>
#include <memory>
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
    if (!secure)
        return std::make_unique<httplib::Client>("127.0.0.1", port);
    auto client = std::make_unique<httplib::Client>("https://localhost:" + std::to_string(port));
    X509_STORE* trusted = X509_STORE_new(); // owned by the client from here on
    X509_STORE_add_cert(trusted, testIdentity()->certificate());
    client->set_ca_cert_store(trusted);
    client->enable_server_certificate_verification(true);
    return client;
}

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
