#include "server/service/LoginThrottle.h"

#include <gtest/gtest.h>

using tallyra::service::LoginThrottle;
using namespace std::chrono_literals;

namespace {

TEST(LoginThrottle, AnAddressGetsAFewChecksThenAPauseOthersAreUntouched) {
    LoginThrottle throttle;
    const auto t0 = LoginThrottle::Clock::time_point{} + 100s;
    for (int i = 0; i < LoginThrottle::kChecksPerWindow; ++i)
        EXPECT_TRUE(throttle.beginCheck("10.0.0.9", t0 + i * 10ms)) << i;
    EXPECT_FALSE(throttle.beginCheck("10.0.0.9", t0 + 60ms));
    EXPECT_TRUE(throttle.beginCheck("10.0.0.7", t0 + 60ms)); // another handheld
    // Held back for the whole pause, though a new window has begun.
    EXPECT_FALSE(throttle.beginCheck("10.0.0.9", t0 + 1500ms));
    EXPECT_FALSE(throttle.beginCheck("10.0.0.9", t0 + 60ms + LoginThrottle::kPause - 1ms));
    EXPECT_TRUE(throttle.beginCheck("10.0.0.9", t0 + 60ms + LoginThrottle::kPause));
}

TEST(LoginThrottle, ChecksThatPassDoNotCountAndEachSecondStartsAfresh) {
    LoginThrottle throttle;
    const auto t0 = LoginThrottle::Clock::time_point{} + 100s;
    // A handheld whose every check passes is never held back.
    for (int i = 0; i < 4 * LoginThrottle::kChecksPerWindow; ++i) {
        ASSERT_TRUE(throttle.beginCheck("10.0.0.5", t0 + i * 1ms)) << i;
        throttle.passed("10.0.0.5");
    }
    // A few wrong passwords a second, spread out, are never held back either.
    for (int second = 0; second < 5; ++second)
        for (int i = 0; i < LoginThrottle::kChecksPerWindow; ++i)
            EXPECT_TRUE(throttle.beginCheck("10.0.0.6", t0 + second * 1s + i * 1ms))
                << second << "/" << i;
}

} // namespace
