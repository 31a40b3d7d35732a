#include "server/service/BrowserSessions.h"

#include <gtest/gtest.h>

#include <set>

namespace tallyra::service {
namespace {

using namespace std::chrono_literals;
using Clock = BrowserSessions::Clock;

const Clock::time_point t0 = Clock::time_point{} + 1000h;

TEST(BrowserSessions, ASessionLastsWhileUsedAndEndsAfterTheIdleLimit) {
    BrowserSessions sessions(30min);
    const auto opened = sessions.open("carla", t0);
    // Used every 20 minutes for two hours: never idle for 30.
    for (auto at = t0 + 20min; at <= t0 + 120min; at += 20min) {
        const auto session = sessions.use(opened.id, at);
        ASSERT_TRUE(session) << (at - t0) / 1min << " min";
        EXPECT_EQ(session->person, "carla");
        EXPECT_EQ(session->token, opened.token);
    }
    EXPECT_FALSE(sessions.use(opened.id, t0 + 150min)) << "30 minutes without use";
    EXPECT_FALSE(sessions.use(opened.id, t0 + 121min)) << "an ended session does not come back";
    EXPECT_EQ(sessions.openCount(), 0u);
}

TEST(BrowserSessions, TheTokenMustBeTheSessionsOwn) {
    BrowserSessions sessions;
    const auto carla = sessions.open("carla", t0);
    const auto ana = sessions.open("ana", t0);
    EXPECT_TRUE(sessions.tokenMatches(carla.id, carla.token, t0));
    EXPECT_FALSE(sessions.tokenMatches(carla.id, ana.token, t0)) << "another session's token";
    EXPECT_FALSE(sessions.tokenMatches(carla.id, "", t0));
    EXPECT_FALSE(sessions.tokenMatches(carla.id, carla.token.substr(1), t0));
    EXPECT_FALSE(sessions.tokenMatches("", carla.token, t0));
    EXPECT_FALSE(sessions.tokenMatches(carla.id, carla.token, t0 + 31min)) << "ended by idling";
}

TEST(BrowserSessions, SigningOutEndsOneSessionAndClosingAPersonEndsAllTheirs) {
    BrowserSessions sessions;
    const auto counter = sessions.open("carla", t0);
    const auto office = sessions.open("carla", t0);
    const auto ana = sessions.open("ana", t0);
    sessions.close(counter.id);
    EXPECT_FALSE(sessions.use(counter.id, t0));
    EXPECT_TRUE(sessions.use(office.id, t0));
    sessions.closeAllOf("carla");
    EXPECT_FALSE(sessions.use(office.id, t0));
    EXPECT_TRUE(sessions.use(ana.id, t0));
}

TEST(BrowserSessions, PastTheLimitTheSessionUnusedLongestEnds) {
    BrowserSessions sessions(30min, 3);
    const auto a = sessions.open("a", t0);
    const auto b = sessions.open("b", t0 + 1min);
    const auto c = sessions.open("c", t0 + 2min);
    ASSERT_TRUE(sessions.use(a.id, t0 + 3min)); // b is now the one unused longest
    const auto d = sessions.open("d", t0 + 4min);
    EXPECT_EQ(sessions.openCount(), 3u);
    EXPECT_FALSE(sessions.use(b.id, t0 + 4min));
    for (const auto* kept : {&a, &c, &d})
        EXPECT_TRUE(sessions.use(kept->id, t0 + 4min));
}

TEST(BrowserSessions, IdsAndTokensAreLongRandomAndSafeInACookie) {
    BrowserSessions sessions;
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const auto opened = sessions.open("carla", t0);
        for (const std::string& value : {opened.id, opened.token}) {
            EXPECT_EQ(value.size(), 44u);
            EXPECT_EQ(value.find_first_not_of(
                          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                      std::string::npos)
                << value;
            EXPECT_TRUE(seen.insert(value).second) << "repeated: " << value;
        }
    }
}

} // namespace
} // namespace tallyra::service
