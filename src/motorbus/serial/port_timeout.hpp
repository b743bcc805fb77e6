// The serial port's timeout from the seconds a caller gives.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>

namespace motorbus::serial {

// Whole milliseconds from seconds given as a 32-bit float, truncated, and
// capped at the longest wait the port supports; nothing for a timeout that is
// negative, not a number or 2^64 s or more.
inline std::optional<std::chrono::milliseconds> port_timeout(float seconds) {
    constexpr long double kTwoTo64 = 18446744073709551616.0L;
    constexpr uint64_t kLongestWait = 4'294'967'294;  // milliseconds
    long double t = seconds;                           // exact, as is every step below
    if (std::isnan(t) || t < 0 || t >= kTwoTo64) return std::nullopt;
    if (t < 0x1p-31L) return std::chrono::milliseconds(0);
    long double whole = std::floor(t);
    auto nanoseconds = static_cast<uint64_t>(std::nearbyint((t - whole) * 1e9L));  // ties to even
    auto whole_seconds = static_cast<uint64_t>(whole);
    if (whole_seconds > kLongestWait / 1000) return std::chrono::milliseconds(kLongestWait);
    uint64_t milliseconds = std::min(whole_seconds * 1000 + nanoseconds / 1'000'000, kLongestWait);
    return std::chrono::milliseconds(milliseconds);
}

}  // namespace motorbus::serial
