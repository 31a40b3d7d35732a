#include "server/service/ParamSet.h"
#include "server/service/PasswordHash.h"
#include "server/service/ServiceHost.h"
#include "server/service/TlsIdentity.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/x509.h>

#ifndef _WIN32
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#endif

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

using namespace tallyra::service;

namespace {

std::shared_ptr<const TlsIdentity> identity() {
    static const auto made =
        std::make_shared<const TlsIdentity>(TlsIdentity::create("localhost", {"127.0.0.1"}));
    return made;
}

// The collector's sign-in in a phone's browser, over plain HTTP on loopback and over HTTPS (the
// case's parameter), beside the console's: a manager, two handheld users, and an operation of
// the handhelds that answers who ran it and what it was given.
class CollectorSignInTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        EventDefinition echo;
        echo.name = "RegistrarContagem";
        echo.declaredParams = {"QTDE"};
        echo.postOnly = true;
        echo.handler = [this](const ParamSet& params, std::string& result) {
            ++m_ran;
            result = "{\"USUARIO\":\"" + params.user() + "\",\"QTDE\":\"" + params.asText("QTDE") +
                     "\"}";
        };
        m_host.setEvents({echo});
        m_host.setReplyHeaders([] {
            return std::vector<std::pair<std::string, std::string>>{{"Tallyra-Contagem", "7"}};
        });
        m_host.addStaticRoute(
            {"/coletor/index.html", "text/html; charset=utf-8", "<p>coletor</p>", true, true});
        m_host.addStaticRoute(
            {"/console/index.html", "text/html; charset=utf-8", "<p>início</p>", true, true});
        m_settings.address = "127.0.0.1";
        m_settings.port = 0;
        m_settings.securePort = 0;
        m_settings.tls = identity();
        m_settings.users = {{"carla", PasswordHash::make("gerente1", 1000), true},
                            {"joao", PasswordHash::make("coletor1", 1000), false},
                            {"ana", PasswordHash::make("coletor2", 1000), false}};
        m_host.setSettings(m_settings);
        m_host.setActive(true);
    }

    bool secure() const { return GetParam(); }
    std::string origin() const {
        return secure() ? "https://localhost:" + std::to_string(m_host.boundSecurePort())
                        : "http://127.0.0.1:" + std::to_string(m_host.boundPort());
    }
    std::unique_ptr<httplib::Client> client() const {
        if (!secure())
            return std::make_unique<httplib::Client>("127.0.0.1", m_host.boundPort());
        auto c = std::make_unique<httplib::Client>(origin());
        X509_STORE* trusted = X509_STORE_new();
        X509_STORE_add_cert(trusted, identity()->certificate());
        c->set_ca_cert_store(trusted);
        c->enable_server_certificate_verification(true);
        return c;
    }

    // Posts a realm's sign-in form as our page does, with the cookie the browser holds.
    httplib::Result signIn(const std::string& realm, const std::string& user,
                           const std::string& password, const std::string& cookie = {}) {
        httplib::Headers headers{{"Origin", origin()}};
        if (!cookie.empty())
            headers.emplace("Cookie", cookie);
        return client()->Post("/" + realm + "/entrar", headers,
                              "usuario=" + user + "&senha=" + password,
                              "application/x-www-form-urlencoded");
    }

    static std::string cookieOf(const httplib::Result& reply) {
        const std::string set = reply ? reply->get_header_value("Set-Cookie") : std::string();
        return set.substr(0, set.find(';'));
    }

    // The token of `person` among the sessions the collector's session route lists.
    std::string tokenOf(const std::string& cookie, const std::string& person) {
        const auto reply = client()->Get("/coletor/api/sessao", {{"Cookie", cookie}});
        if (!reply || reply->status != 200)
            return {};
        const std::string marker = "{\"pessoa\":\"" + person + "\",\"token\":\"";
        const std::size_t at = reply->body.rfind(marker);
        if (at == std::string::npos)
            return {};
        const std::size_t begin = at + marker.size();
        return reply->body.substr(begin, reply->body.find('"', begin) - begin);
    }

    httplib::Result count(const std::string& cookie, const std::string& token,
                          const std::string& qtde = "3") {
        return client()->Post(
            "/coletor/api/op/RegistrarContagem",
            {{"Cookie", cookie}, {"X-Tallyra-Token", token}, {"Origin", origin()}}, "QTDE=" + qtde,
            "application/x-www-form-urlencoded");
    }

    ServiceHost m_host;
    ServiceSettings m_settings;
    std::atomic<int> m_ran{0};
};

} // namespace

TEST_P(CollectorSignInTest, AnyPersonSignsInWithACookieOfTheCollectorsOwnThatOutlivesTheBrowser) {
    const auto reply = signIn("coletor", "joao", "coletor1");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 303);
    EXPECT_EQ(reply->get_header_value("Location"), "/coletor/");
    const std::string set = reply->get_header_value("Set-Cookie");
    EXPECT_EQ(set.rfind("tallyra_coletor=", 0), 0u) << set;
    EXPECT_NE(set.find("; Path=/coletor/"), std::string::npos) << set;
    EXPECT_NE(set.find("; HttpOnly"), std::string::npos) << set;
    EXPECT_NE(set.find("; SameSite=Strict"), std::string::npos) << set;
    EXPECT_NE(set.find("; Max-Age=57600"), std::string::npos) << set;
    EXPECT_EQ(set.find("; Secure") != std::string::npos, secure()) << set;
    EXPECT_EQ(m_host.collectorSessions(), 1u);
    EXPECT_EQ(m_host.browserSessions(), 0u);

    // The collector's cookie opens nothing of the console, and the console's nothing of the
    // collector; a handheld user is still refused by the console.
    const std::string cookie = cookieOf(reply);
    EXPECT_EQ(client()->Get("/console/api/sessao", {{"Cookie", cookie}})->status, 401);
    EXPECT_EQ(signIn("console", "joao", "coletor1")->get_header_value("Location"),
              "/console/entrar.html?erro=gerente");
    const std::string consoleCookie = cookieOf(signIn("console", "carla", "gerente1"));
    ASSERT_EQ(consoleCookie.rfind("tallyra_sessao=", 0), 0u);
    EXPECT_EQ(client()->Get("/coletor/api/sessao", {{"Cookie", consoleCookie}})->status, 401);

    // Wrong passwords go back to the collector's own form.
    for (const char* password : {"errada", ""}) {
        const auto refused = signIn("coletor", "joao", password);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->get_header_value("Location"), "/coletor/entrar.html?erro=senha");
        EXPECT_FALSE(refused->has_header("Set-Cookie"));
    }
    // The collector's address as people type it leads to its first page.
    const auto bare = client()->Get("/coletor");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->status, 303);
    EXPECT_EQ(bare->get_header_value("Location"), "/coletor/");
    const auto page = client()->Get("/coletor/index.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->get_header_value("Content-Security-Policy").find("script-src 'self'"),
              std::string::npos);
}

TEST_P(CollectorSignInTest, TheHandheldsOperationsRunInTheSessionsNameWithTheSameReply) {
    const std::string cookie = cookieOf(signIn("coletor", "joao", "coletor1"));
    const std::string token = tokenOf(cookie, "joao");
    ASSERT_EQ(token.size(), 44u);
    const auto done = count(cookie, token);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->status, 200);
    EXPECT_EQ(done->body, "{\"USUARIO\":\"joao\",\"QTDE\":\"3\"}");
    EXPECT_EQ(done->get_header_value("Tallyra-Contagem"), "7");
    EXPECT_EQ(done->get_header_value("Cache-Control"), "no-store");
    // The same bytes as a handheld with Basic credentials gets.
    auto basic = client();
    basic->set_basic_auth("joao", "coletor1");
    const auto handheld =
        basic->Post("/RegistrarContagem", "QTDE=3", "application/x-www-form-urlencoded");
    ASSERT_TRUE(handheld);
    EXPECT_EQ(handheld->body, done->body);
    EXPECT_EQ(m_ran, 2);

    struct Case {
        const char* what;
        httplib::Headers headers;
        int status;
    };
    const Case refused[] = {
        {"no token", {{"Cookie", cookie}, {"Origin", origin()}}, 403},
        {"a token of no session of this browser",
         {{"Cookie", cookie}, {"X-Tallyra-Token", std::string(44, 'A')}, {"Origin", origin()}},
         401},
        {"a page of another site",
         {{"Cookie", cookie}, {"X-Tallyra-Token", token}, {"Origin", "http://loja-falsa.example"}},
         403},
        {"Basic credentials alone", {{"Authorization", "Basic am9hbzpjb2xldG9yMQ=="}}, 401},
    };
    for (const Case& c : refused) {
        const auto reply = client()->Post("/coletor/api/op/RegistrarContagem", c.headers, "QTDE=1",
                                          "application/x-www-form-urlencoded");
        ASSERT_TRUE(reply) << c.what;
        EXPECT_EQ(reply->status, c.status) << c.what;
        EXPECT_FALSE(reply->has_header("WWW-Authenticate")) << c.what;
    }
    EXPECT_EQ(m_ran, 2);
    // An operation that does not exist is not found; a read of it is not a change.
    EXPECT_EQ(client()
                  ->Post("/coletor/api/op/Nada", {{"Cookie", cookie}, {"X-Tallyra-Token", token}},
                         "", "application/x-www-form-urlencoded")
                  ->status,
              404);
    EXPECT_EQ(client()->Get("/coletor/api/op/RegistrarContagem", {{"Cookie", cookie}})->status,
              405);
}

TEST_P(CollectorSignInTest, EachPersonOfASharedHandheldKeepsTheirSessionAndTheirName) {
    const std::string first = cookieOf(signIn("coletor", "joao", "coletor1"));
    const auto second = signIn("coletor", "ana", "coletor2", first);
    const std::string both = cookieOf(second);
    ASSERT_NE(both, first);
    const std::string joao = tokenOf(both, "joao");
    const std::string ana = tokenOf(both, "ana");
    ASSERT_FALSE(joao.empty());
    ASSERT_FALSE(ana.empty());
    // Without a token the latest is the one signed in.
    const auto session = client()->Get("/coletor/api/sessao", {{"Cookie", both}});
    ASSERT_TRUE(session);
    EXPECT_EQ(session->body.rfind("{\"pessoa\":\"ana\"", 0), 0u) << session->body;
    // A change made by joao before ana signed in still goes in his name.
    EXPECT_EQ(count(both, joao, "2")->body, "{\"USUARIO\":\"joao\",\"QTDE\":\"2\"}");
    EXPECT_EQ(count(both, ana, "5")->body, "{\"USUARIO\":\"ana\",\"QTDE\":\"5\"}");

    // Ana signs out: joao's session stays on the handheld.
    const auto out = client()->Post(
        "/coletor/sair", {{"Cookie", both}, {"X-Tallyra-Token", ana}, {"Origin", origin()}}, "",
        "application/x-www-form-urlencoded");
    ASSERT_TRUE(out);
    EXPECT_EQ(out->status, 200);
    const std::string left = cookieOf(out);
    EXPECT_EQ(count(left, ana)->status, 401);
    EXPECT_EQ(count(left, joao)->status, 200);

    // A person removed or whose password changed signs in again; one no longer a manager
    // keeps counting (the collector is for everyone).
    auto users = m_settings.users;
    users[1] = {"joao", PasswordHash::make("outra-senha", 1000), false};
    m_host.setUsers(users);
    EXPECT_EQ(count(left, joao)->status, 401);
    const std::string carla = cookieOf(signIn("coletor", "carla", "gerente1"));
    users[0].manager = false;
    m_host.setUsers(users);
    EXPECT_EQ(count(carla, tokenOf(carla, "carla"))->status, 200);
}

TEST_P(CollectorSignInTest, TheCollectorsIdleTimeIsItsOwn) {
    m_host.setActive(false);
    m_settings.browserIdle = std::chrono::seconds(2);
    m_settings.collectorIdle = std::chrono::seconds(3600);
    m_host.setSettings(m_settings);
    m_host.setActive(true);
    const std::string console = cookieOf(signIn("console", "carla", "gerente1"));
    const std::string collector = cookieOf(signIn("coletor", "joao", "coletor1"));
    ASSERT_EQ(client()->Get("/console/api/sessao", {{"Cookie", console}})->status, 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    EXPECT_EQ(client()->Get("/console/api/sessao", {{"Cookie", console}})->status, 401);
    const auto still = client()->Get("/coletor/api/sessao", {{"Cookie", collector}});
    ASSERT_TRUE(still);
    EXPECT_EQ(still->status, 200);
    EXPECT_NE(still->get_header_value("Set-Cookie").find("; Max-Age=3600"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Transports, CollectorSignInTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Https" : "Http"; });

#ifndef _WIN32
namespace {

std::string lanAddressOfThisMachine() {
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0)
        return {};
    std::string found;
    for (ifaddrs* a = all; a && found.empty(); a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text,
                  sizeof text);
        if (std::string(text).rfind("127.", 0) != 0)
            found = text;
    }
    freeifaddrs(all);
    return found;
}

} // namespace

// A phone on the shop's Wi-Fi that types the plain address is sent to HTTPS, form included.
TEST(CollectorOverTheNetwork, PlainHttpFromAnotherComputerIsSentToHttps) {
    const std::string lan = lanAddressOfThisMachine();
    if (lan.empty())
        GTEST_SKIP() << "this machine has no address but loopback";
    ServiceHost host;
    host.addStaticRoute(
        {"/coletor/index.html", "text/html; charset=utf-8", "<p>coletor</p>", true, true});
    ServiceSettings settings;
    settings.address = lan;
    settings.port = 0;
    settings.securePort = 0;
    settings.tls = identity();
    settings.users = {{"joao", PasswordHash::make("coletor1", 1000), false}};
    settings.hostNames = [lan] {
        return std::vector<std::string>{lan};
    };
    host.setSettings(settings);
    host.setActive(true);
    httplib::Client plain(lan, host.boundPort());
    const auto page = plain.Get("/coletor/index.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 308);
    EXPECT_EQ(page->get_header_value("Location"), "https://" + lan + ":" +
                                                      std::to_string(host.boundSecurePort()) +
                                                      "/coletor/index.html");
    const auto form = plain.Post("/coletor/entrar", "usuario=joao&senha=coletor1",
                                 "application/x-www-form-urlencoded");
    ASSERT_TRUE(form);
    EXPECT_EQ(form->status, 308);
    EXPECT_EQ(host.collectorSessions(), 0u);
}
#endif
