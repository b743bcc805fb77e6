// Telling a call that paused from one that did not.
#pragma once

#include <chrono>
#include <cstdio>

#include "check.hpp"

namespace motorbus::testing {

using std::chrono::milliseconds;

template <class Call>
milliseconds time_of(Call&& call) {
    auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
}

// A call on a quiet fake port takes microseconds, so a call that skipped a
// pause of `pause` stays well below half of it.
inline void check_pause(milliseconds took, milliseconds pause, bool paused, const char* what) {
    bool as_expected = paused ? took >= pause : took < pause / 2;
    if (!as_expected) std::fprintf(stderr, "  case: %s took %lld ms\n", what, static_cast<long long>(took.count()));
    CHECK(as_expected);
}

}  // namespace motorbus::testing
