/*
 * Checks port_timeout, which turns a wait in float seconds into whole milliseconds: fractions are
 * cut off, waits beyond the port's longest are capped at 4,294,967,294 ms, and negative, NaN,
 * infinite or too large inputs give no value.
 */
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

#include "check.hpp"
#include "motorbus/serial/port_timeout.hpp"

using motorbus::serial::port_timeout;

TEST(port_timeout_truncates_seconds_to_whole_milliseconds) {
    struct Case {
        float seconds;
        long long milliseconds;
    };
    // 0.0015 s gives 1 ms and 0.0005 s gives 0, so the cut is toward zero; 4294967 s still lies
    // below the cap.
    const Case cases[] = {
        {1.5f, 1500},
        // 0.1f is a little above 0.1: still 100 ms.
        {0.1f, 100},
        {0.0005f, 0},
        {0.0015f, 1},
        {0.0f, 0},
        {-0.0f, 0},
        {1e-30f, 0},
        {4294967.0f, 4'294'967'000},
        // Longer waits are capped at the longest the port supports.
        {4294967.5f, 4'294'967'294},
        {4294968.0f, 4'294'967'294},
        // The largest float below 2^64.
        {0x1.fffffep63f, 4'294'967'294},
    };
    for (const Case& c : cases) {
        auto timeout = port_timeout(c.seconds);
        if (!timeout || timeout->count() != c.milliseconds) std::fprintf(stderr, "  case: %.9g s\n", c.seconds);
        CHECK(timeout.has_value());
        if (timeout) CHECK_EQ(timeout->count(), c.milliseconds);
    }
}

TEST(port_timeout_refuses_negative_nan_and_too_long) {
    // -0.0 is accepted while -0.001 is refused, and 2^64 seconds is refused where the float just
    // below it is capped.
    const float refused[] = {-0.001f, -1.0f, std::nanf(""), 0x1p64f, std::numeric_limits<float>::infinity()};
    for (float seconds : refused) {
        if (port_timeout(seconds).has_value()) std::fprintf(stderr, "  case: %.9g s\n", seconds);
        CHECK(!port_timeout(seconds).has_value());
    }
}
