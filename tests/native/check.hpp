// A minimal test harness for the code below the Python boundary.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <span>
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

// Copies bytes into a vector, to compare them with CHECK_EQ.
inline std::vector<uint8_t> bytes_of(std::span<const uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

// An instruction packet of any protocol family, its parameters copied in.
template <class Packet>
Packet packet_of(uint8_t id, decltype(Packet::kind) kind, std::span<const uint8_t> params = {}) {
    Packet packet{.id = id, .kind = kind, .params = {}};
    packet.params.append(params);
    return packet;
}

// "ok", or the text of the error a failed Result holds.
template <class Result>
std::string outcome_of(const Result& result) {
    return result.ok() ? "ok" : result.error().describe();
}

// Runs `call` with the process's standard output (fd 1) sent to a temporary
// file, and returns what was written there.
template <class Call>
std::string captured_stdout(Call&& call) {
    std::fflush(stdout);
    FILE* file = std::tmpfile();
    int saved = ::dup(STDOUT_FILENO);
    ::dup2(::fileno(file), STDOUT_FILENO);
    call();
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    std::string text;
    std::rewind(file);
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text.push_back(static_cast<char>(c));
    std::fclose(file);
    return text;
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
