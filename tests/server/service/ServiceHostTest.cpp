#include "server/service/ServiceHost.h"

#include "server/service/LoginThrottle.h"
#include "server/service/ParamSet.h"
#include "server/service/PasswordHash.h"
#include "server/service/SchedulingPolicy.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace tallyra::service;

namespace {

// The host without a database behind it: events that answer from their parameters alone,
// served on a loopback port and reached through a real HTTP client.
class ServiceHostTest : public ::testing::Test {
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

    void start(const std::string& user, const std::string& hash) {
        m_host.setActive(false);
        ServiceSettings settings;
        settings.address = "127.0.0.1";
        settings.port = 0;
        settings.users = {{user, hash}};
        m_host.setSettings(settings);
        m_host.setActive(true);
        m_client = std::make_unique<httplib::Client>("127.0.0.1", m_host.boundPort());
        m_client->set_basic_auth("coletor", "s3nh@");
    }

    httplib::Result get(const std::string& target) { return m_client->Get(target); }

    ServiceHost m_host;
    std::unique_ptr<httplib::Client> m_client;
};

} // namespace

TEST_F(ServiceHostTest, RoutesEventsByNameWithoutRegardToCaseAndOneTrailingSlash) {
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

TEST_F(ServiceHostTest, FramesTheResultAsTheEventsDataModeAsks) {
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

TEST_F(ServiceHostTest, AnswersEveryRequest401WithoutTheRightPairOrWithoutAUsableHash) {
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
TEST_F(ServiceHostTest, RequestsArrivingTogetherWithTheRightPairAreAllLetIn) {
    // a slow hash, so the requests meet while the first check runs
    start("coletor", PasswordHash::make("s3nh@", 400000));
    for (const auto& [password, expected] :
         {std::pair<std::string, int>{"s3nh@", 200}, std::pair<std::string, int>{"errada", 401}}) {
        constexpr int kClients = 2 * LoginThrottle::kChecksPerWindow;
        std::vector<int> statuses(kClients);
        std::vector<std::thread> clients;
        for (int i = 0; i < kClients; ++i)
            clients.emplace_back([&, i, password = password] {
                httplib::Client client("127.0.0.1", m_host.boundPort());
                client.set_basic_auth("coletor", password);
                const auto res = client.Get("/eco?texto=x");
                statuses[i] = res ? res->status : 0;
            });
        for (auto& c : clients)
            c.join();
        EXPECT_EQ(statuses, std::vector<int>(kClients, expected)) << password;
    }
}

// A reply being sent must not take the processor from the thread running database jobs for
// every connection: requests are handled on threads that do not preempt on waking.
TEST_F(ServiceHostTest, RequestsAreHandledOnThreadsThatDoNotPreemptWhenWoken) {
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

TEST_F(ServiceHostTest, APortAlreadyListenedOnIsRefusedWithAReadableError) {
    ServiceHost second;
    ServiceSettings settings;
    settings.address = "127.0.0.1";
    settings.port = m_host.boundPort();
    second.setSettings(settings);
    try {
        second.setActive(true);
        FAIL() << "a second service started on the same port";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(std::to_string(settings.port)), std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(second.active());
    const auto res = get("/eco?texto=ainda");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "ainda");
}
