#include "server/service/LoginThrottle.h"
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

// The console's sign-in as a browser meets it, over plain HTTP on loopback and over HTTPS (the
// case's parameter): a manager, a handheld user, a route that counts what reaches it.
class ConsoleSignInTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        m_host.addStaticRoute(
            {"/console/index.html", "text/html; charset=utf-8", "<p>início</p>", true, true});
        m_host.addBrowserRoute({"POST", "/console/api/aplicar", [this](const BrowserRequest& r) {
                                    ++m_applied;
                                    return BrowserReply::json("{\"quem\":\"" + r.person +
                                                              "\",\"nome\":\"" + r.field("nome") +
                                                              "\"}");
                                }});
        m_host.addBrowserRoute({"GET", "/console/api/aplicar", [](const BrowserRequest&) {
                                    return BrowserReply::json("{}");
                                }});
        m_settings.address = "127.0.0.1";
        m_settings.port = 0;
        m_settings.securePort = 0;
        m_settings.tls = identity();
        m_settings.users = {{"carla", PasswordHash::make("gerente1", 1000), true},
                            {"joao", PasswordHash::make("coletor1", 1000), false}};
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

    // Posts the sign-in form as a page of ours does; the reply.
    httplib::Result signIn(const std::string& user, const std::string& password) {
        return client()->Post("/console/entrar", {{"Origin", origin()}},
                              "usuario=" + user + "&senha=" + password,
                              "application/x-www-form-urlencoded");
    }

    // The cookie a sign-in set ("tallyra_sessao=..."), and the session's token.
    struct Signed {
        std::string cookie;
        std::string token;
    };
    Signed signedIn(const std::string& user, const std::string& password) {
        const auto reply = signIn(user, password);
        EXPECT_TRUE(reply);
        const std::string set = reply->get_header_value("Set-Cookie");
        Signed s;
        s.cookie = set.substr(0, set.find(';'));
        const auto session = client()->Get("/console/api/sessao", {{"Cookie", s.cookie}});
        EXPECT_TRUE(session);
        if (session && session->status == 200) {
            const auto at = session->body.find("\"token\":\"") + 9;
            s.token = session->body.substr(at, session->body.find('"', at) - at);
        }
        return s;
    }

    httplib::Result apply(const Signed& s, httplib::Headers extra = {}) {
        httplib::Headers headers{{"Cookie", s.cookie}, {"X-Tallyra-Token", s.token}};
        for (auto& h : extra)
            headers.erase(h.first), headers.insert(h);
        return client()->Post("/console/api/aplicar", headers, "nome=Inventário+anual",
                              "application/x-www-form-urlencoded");
    }

    ServiceHost m_host;
    ServiceSettings m_settings;
    std::atomic<int> m_applied{0};
};

} // namespace

TEST_P(ConsoleSignInTest, AManagerSignsInWithACookieOnlyThisConsoleCanUse) {
    const auto reply = signIn("carla", "gerente1");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 303);
    EXPECT_EQ(reply->get_header_value("Location"), "/console/");
    const std::string cookie = reply->get_header_value("Set-Cookie");
    EXPECT_NE(cookie.find("; Path=/console/"), std::string::npos) << cookie;
    EXPECT_NE(cookie.find("; HttpOnly"), std::string::npos) << cookie;
    EXPECT_NE(cookie.find("; SameSite=Strict"), std::string::npos) << cookie;
    EXPECT_EQ(cookie.find("; Secure") != std::string::npos, secure()) << cookie;

    const Signed s = signedIn("carla", "gerente1");
    ASSERT_EQ(s.token.size(), 44u);
    const auto done = apply(s);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->status, 200);
    EXPECT_EQ(done->body, "{\"quem\":\"carla\",\"nome\":\"Inventário anual\"}");
    EXPECT_EQ(done->get_header_value("Cache-Control"), "no-store");

    // Signed out, the cookie opens nothing.
    const auto out =
        client()->Post("/console/sair", {{"Cookie", s.cookie}, {"X-Tallyra-Token", s.token}}, "",
                       "application/x-www-form-urlencoded");
    ASSERT_TRUE(out);
    EXPECT_EQ(out->status, 200);
    EXPECT_NE(out->get_header_value("Set-Cookie").find("Max-Age=0"), std::string::npos);
    EXPECT_EQ(client()->Get("/console/api/sessao", {{"Cookie", s.cookie}})->status, 401);
    EXPECT_EQ(m_applied, 1);
}

TEST_P(ConsoleSignInTest, RefusedSignInsGoBackToTheFormSayingWhyAndOpenNoSession) {
    struct Case {
        const char* user;
        const char* password;
        const char* why;
    };
    for (const Case& c : {Case{"carla", "errada", "senha"}, Case{"joao", "coletor1", "gerente"},
                          Case{"ninguem", "gerente1", "senha"}, Case{"", "", "senha"}}) {
        const auto reply = signIn(c.user, c.password);
        ASSERT_TRUE(reply) << c.user;
        EXPECT_EQ(reply->status, 303) << c.user;
        EXPECT_EQ(reply->get_header_value("Location"),
                  std::string("/console/entrar.html?erro=") + c.why)
            << c.user;
        EXPECT_FALSE(reply->has_header("Set-Cookie")) << c.user;
    }
    EXPECT_EQ(m_host.browserSessions(), 0u);
    // The handhelds' allowance of wrong passwords holds for the form too: the right one is
    // then refused without a check until the address is let go.
    // One kept-alive connection, as a browser's: the guesses come as fast as it can send them.
    auto browser = client();
    auto post = [&](const char* form) {
        const auto reply = browser->Post("/console/entrar", {{"Origin", origin()}}, form,
                                         "application/x-www-form-urlencoded");
        return reply ? reply->get_header_value("Location") : std::string("<no reply>");
    };
    std::string answer;
    for (int i = 0; i < 100 && answer != "/console/entrar.html?erro=espera"; ++i)
        answer = post("usuario=carla&senha=errada");
    ASSERT_EQ(answer, "/console/entrar.html?erro=espera");
    EXPECT_EQ(post("usuario=carla&senha=gerente1"), "/console/entrar.html?erro=espera");
}

TEST_P(ConsoleSignInTest, AChangeFromAnywhereButOurOwnPageIsRefusedAndNothingRuns) {
    const Signed s = signedIn("carla", "gerente1");
    struct Case {
        const char* what;
        httplib::Headers headers;
    };
    const Case cases[] = {
        {"no token", {{"X-Tallyra-Token", ""}}},
        {"another session's token", {{"X-Tallyra-Token", std::string(44, 'A')}}},
        {"a page of another site", {{"Origin", "http://loja-falsa.example"}}},
        {"the browser says cross-site", {{"Sec-Fetch-Site", "cross-site"}}},
    };
    for (const Case& c : cases) {
        const auto reply = apply(s, c.headers);
        ASSERT_TRUE(reply) << c.what;
        EXPECT_EQ(reply->status, 403) << c.what;
    }
    // Basic credentials, right as they are, open no console route: only a session does, and
    // its refusal never asks the browser for a password of its own.
    auto basic = client();
    basic->set_basic_auth("carla", "gerente1");
    const auto noSession =
        basic->Post("/console/api/aplicar", "", "application/x-www-form-urlencoded");
    ASSERT_TRUE(noSession);
    EXPECT_EQ(noSession->status, 401);
    EXPECT_FALSE(noSession->has_header("WWW-Authenticate"));
    EXPECT_EQ(m_applied, 0);
    // A sign-in posted by another site's page is refused too (it would sign the victim's
    // browser in as the attacker).
    const auto forged =
        client()->Post("/console/entrar", {{"Origin", "http://loja-falsa.example"}},
                       "usuario=carla&senha=gerente1", "application/x-www-form-urlencoded");
    ASSERT_TRUE(forged);
    EXPECT_EQ(forged->status, 403);
}

TEST_P(ConsoleSignInTest, ANameThatIsNotThisMachinesGetsNothing) {
    const Signed s = signedIn("carla", "gerente1");
    for (const char* host : {"loja-falsa.example", "127.0.0.1.nip.io", ""}) {
        for (const char* path : {"/console/index.html", "/console/api/sessao", "/console/nada"}) {
            const auto reply = client()->Get(path, {{"Host", host}, {"Cookie", s.cookie}});
            ASSERT_TRUE(reply) << host << path;
            EXPECT_EQ(reply->status, 403) << host << path;
            EXPECT_EQ(reply->body.find("início"), std::string::npos);
            EXPECT_EQ(reply->body.find(s.token), std::string::npos);
        }
    }
    // The machine's own names, as the settings give them, are let in.
    m_host.setActive(false);
    m_settings.hostNames = [] {
        return std::vector<std::string>{"caixa-01", "192.168.0.7"};
    };
    m_host.setSettings(m_settings);
    m_host.setActive(true);
    // The console's address as people type it leads to its first page, asking no password.
    const auto bare = client()->Get("/console");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->status, 303);
    EXPECT_EQ(bare->get_header_value("Location"), "/console/");
    EXPECT_FALSE(bare->has_header("WWW-Authenticate"));
    for (const char* host : {"caixa-01", "CAIXA-01:8183", "192.168.0.7:8182", "[::1]:8183"}) {
        const auto page = client()->Get("/console/index.html", {{"Host", host}});
        ASSERT_TRUE(page) << host;
        EXPECT_EQ(page->status, 200) << host;
        EXPECT_NE(page->get_header_value("Content-Security-Policy").find("script-src 'self'"),
                  std::string::npos);
        EXPECT_EQ(page->get_header_value("X-Frame-Options"), "DENY");
    }
}

TEST_P(ConsoleSignInTest, SessionsEndWhenTheirPersonsRightToThemChangesOrAfterIdleTime) {
    const Signed kept = signedIn("carla", "gerente1");
    m_settings.users.push_back({"bia", PasswordHash::make("gerente2", 1000), true});
    m_host.setUsers(m_settings.users);
    const Signed bia = signedIn("bia", "gerente2");
    ASSERT_FALSE(bia.token.empty()) << "a manager added is let in at once";
    EXPECT_EQ(apply(kept)->status, 200) << "others keep their sessions";

    struct Case {
        const char* what;
        ServiceUser bia;
    };
    const Case cases[] = {
        {"password changed", {"bia", PasswordHash::make("outra-senha", 1000), true}},
        {"no longer a manager", {"bia", PasswordHash::make("gerente2", 1000), false}},
    };
    for (const Case& c : cases) {
        auto users = m_settings.users;
        users.back() = {"bia", PasswordHash::make("gerente2", 1000), true};
        m_host.setUsers(users);
        const Signed again = signedIn("bia", "gerente2");
        ASSERT_FALSE(again.token.empty()) << c.what;
        users.back() = c.bia;
        m_host.setUsers(users);
        EXPECT_EQ(apply(again)->status, 401) << c.what;
    }
    m_host.setUsers({m_settings.users.front()});
    EXPECT_EQ(apply(bia)->status, 401) << "removed";
    EXPECT_EQ(apply(kept)->status, 200);

    // Unused for longer than the limit, a session is over.
    m_host.setActive(false);
    m_settings.browserIdle = std::chrono::seconds(2);
    m_host.setSettings(m_settings);
    m_host.setActive(true);
    // One kept-alive connection: the session is used again at once, however slow a handshake.
    auto browser = client();
    const auto form =
        browser->Post("/console/entrar", {{"Origin", origin()}}, "usuario=carla&senha=gerente1",
                      "application/x-www-form-urlencoded");
    ASSERT_TRUE(form);
    const std::string cookie = form->get_header_value("Set-Cookie");
    const httplib::Headers session{{"Cookie", cookie.substr(0, cookie.find(';'))}};
    ASSERT_EQ(browser->Get("/console/api/sessao", session)->status, 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    EXPECT_EQ(browser->Get("/console/api/sessao", session)->status, 401);
}

INSTANTIATE_TEST_SUITE_P(Transports, ConsoleSignInTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Https" : "Http"; });

#ifndef _WIN32
namespace {

// An IPv4 address of this machine other than loopback; empty when it has none.
std::string lanAddress() {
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

// Over plain HTTP from the network, the password and the cookie would cross it in the clear:
// the console sends the browser to HTTPS instead and takes no form there.
TEST(ConsoleOverTheNetwork, PlainHttpFromAnotherComputerIsSentToHttps) {
    const std::string lan = lanAddress();
    if (lan.empty())
        GTEST_SKIP() << "this machine has no address but loopback";
    ServiceHost host;
    host.addStaticRoute(
        {"/console/index.html", "text/html; charset=utf-8", "<p>início</p>", true, true});
    ServiceSettings settings;
    settings.address = lan;
    settings.port = 0;
    settings.securePort = 0;
    settings.tls = identity();
    settings.users = {{"carla", PasswordHash::make("gerente1", 1000), true}};
    settings.hostNames = [lan] {
        return std::vector<std::string>{lan};
    };
    host.setSettings(settings);
    host.setActive(true);
    httplib::Client plain(lan, host.boundPort());
    const auto page = plain.Get("/console/index.html?x=1");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 308);
    EXPECT_EQ(page->get_header_value("Location"), "https://" + lan + ":" +
                                                      std::to_string(host.boundSecurePort()) +
                                                      "/console/index.html?x=1");
    const auto form = plain.Post("/console/entrar", "usuario=carla&senha=gerente1",
                                 "application/x-www-form-urlencoded");
    ASSERT_TRUE(form);
    EXPECT_EQ(form->status, 308);
    EXPECT_FALSE(form->has_header("Set-Cookie"));
    EXPECT_EQ(host.browserSessions(), 0u);
}
#endif
