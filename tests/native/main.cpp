/*
 * Runs each registered test in order, counts failed checks through fail, names each test whose run
 * added failures, and exits with 1 when any check failed.
 */
#include <cstdio>

#include "check.hpp"

namespace motorbus::testing {

namespace {
int failures = 0;
}

std::vector<TestCase>& registry() {
    // Built on first call, so the list exists whenever registry is first reached, even during
    // static initialization.
    static std::vector<TestCase> tests;
    return tests;
}

void fail(const char* file, int line, const std::string& what) {
    ++failures;
    std::fprintf(stderr, "%s:%d: failed: %s\n", file, line, what.c_str());
}

}  // namespace motorbus::testing

int main() {
    using namespace motorbus::testing;
    for (const TestCase& test : registry()) {
        int before = failures;
        test.run();
        if (failures != before) std::fprintf(stderr, "FAILED %s\n", test.name);
    }
    std::fprintf(stderr, "%zu native tests, %d failed checks\n", registry().size(), failures);
    return failures == 0 ? 0 : 1;
}
