// A minimal test harness for the code below the Python boundary.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace motorbus::testing {

struct TestCase {
    const char* name;
    void (*run)();
};

std::vector<TestCase>& registry();
void fail(const char* file, int line, const std::string& what);

inline bool register_test(const char* name, void (*run)()) {
    registry().push_back({name, run});
    return true;
}

}  // namespace motorbus::testing

#define MB_CONCAT_(a, b) a##b
#define MB_CONCAT(a, b) MB_CONCAT_(a, b)

#define TEST(name)                                                                                       \
    static void name();                                                                                  \
    [[maybe_unused]] static const bool MB_CONCAT(name, _registered) = motorbus::testing::register_test(#name, &name); \
    static void name()

#define CHECK(condition)                                                                 \
    do {                                                                                 \
        if (!(condition)) motorbus::testing::fail(__FILE__, __LINE__, "CHECK(" #condition ")"); \
    } while (0)

#define CHECK_EQ(actual, expected)                                                                           \
    do {                                                                                                     \
        if (!((actual) == (expected)))                                                                       \
            motorbus::testing::fail(__FILE__, __LINE__, "CHECK_EQ(" #actual ", " #expected ")");             \
    } while (0)
