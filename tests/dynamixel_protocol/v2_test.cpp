/*
 * Exercises the Dynamixel Protocol 2.0 layer: the CRC, byte stuffing, instruction encoding,
 * status-reply parsing and error-bit decoding. Encoding cases compare the output of to_bytes or
 * build_instruction_packet_v2 with whole expected packets. Reading cases queue a reply on a
 * FakePort, call read_status_packet_v2 with the id asked for, and then inspect the Result's value
 * or its described error. The case tables print the failing row's name to stderr before the CHECK,
 * so a failure report shows which row broke. The malformed-reply table also fixes the order of the
 * checks, because one reply can break several rules at once.
 */
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "check.hpp"
#include "fake_port.hpp"
#include "motorbus/dynamixel_protocol/v2.hpp"

using namespace motorbus;
using motorbus::testing::bytes_of;
using motorbus::testing::captured_stdout;
using motorbus::testing::FakePort;
using motorbus::testing::outcome_of;
using motorbus::testing::packet_of;

TEST(crc_of_the_nine_digits_is_the_catalogue_value) {
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // An empty span gives 0, so a CRC with no previous value starts from 0.
    CHECK_EQ(v2::crc16(digits), 0xFEE8);
    CHECK_EQ(v2::crc16({}), 0);
}

TEST(crc_continues_from_a_previous_value) {
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    std::span<const uint8_t> all(digits);
    // The second argument carries a running CRC, so "1234" followed by "56789" ends on the same
    // value as one pass over all nine digits. This lets data be checksummed in pieces.
    CHECK_EQ(v2::crc16(all.subspan(4), v2::crc16(all.first(4))), 0xFEE8);
}

// An extra FD goes after each FF FF FD in the data, and unstuffed removes it again. Each row is
// checked in both directions, so stuffing and unstuffing must stay exact inverses on these inputs.
TEST(stuffing_inserts_fd_after_every_header_run) {
    struct Case {
        std::vector<uint8_t> raw;
        std::vector<uint8_t> stuffed;
    };
    const Case cases[] = {
        {{}, {}},
        {{0xFF, 0xFF, 0xFD}, {0xFF, 0xFF, 0xFD, 0xFD}},
        {{0x00, 0xFF, 0xFF, 0xFD, 0x00}, {0x00, 0xFF, 0xFF, 0xFD, 0xFD, 0x00}},
        // The run is the last two FFs of three.
        {{0xFF, 0xFF, 0xFF, 0xFD}, {0xFF, 0xFF, 0xFF, 0xFD, 0xFD}},
        {{0xFF, 0xFF, 0xFD, 0xFF, 0xFF, 0xFD}, {0xFF, 0xFF, 0xFD, 0xFD, 0xFF, 0xFF, 0xFD, 0xFD}},
        // The search restarts after the inserted FD: the FD that follows is plain data.
        {{0xFF, 0xFF, 0xFD, 0xFD}, {0xFF, 0xFF, 0xFD, 0xFD, 0xFD}},
        {{0xFF, 0xFF, 0xFD, 0xFD, 0xFD}, {0xFF, 0xFF, 0xFD, 0xFD, 0xFD, 0xFD}},
        // Near misses.
        {{0xFF, 0xFD, 0xFF, 0xFD}, {0xFF, 0xFD, 0xFF, 0xFD}},
        {{0xFF, 0xFF, 0xFE, 0xFD}, {0xFF, 0xFF, 0xFE, 0xFD}},
        {{0xFF, 0x00, 0xFF, 0xFD}, {0xFF, 0x00, 0xFF, 0xFD}},
    };
    for (const Case& c : cases) {
        Bytes out;
        v2::append_stuffed(out, c.raw);
        CHECK_EQ(bytes_of(out), c.stuffed);
        CHECK_EQ(bytes_of(v2::unstuffed(c.stuffed)), c.raw);
    }
}

TEST(stuffing_appends_to_what_is_already_there) {
    Bytes out{0x01, 0x02};
    // The two bytes already in the buffer are kept ahead of the stuffed data.
    v2::append_stuffed(out, std::vector<uint8_t>{0xFF, 0xFF, 0xFD});
    CHECK_EQ(bytes_of(out), (std::vector<uint8_t>{0x01, 0x02, 0xFF, 0xFF, 0xFD, 0xFD}));
}

TEST(unstuffing_keeps_a_header_run_at_the_very_end) {
    // Only a run followed by its extra FD is shortened. A trailing FF FF FD with nothing after it
    // comes back unchanged rather than being rejected.
    CHECK_EQ(bytes_of(v2::unstuffed(std::vector<uint8_t>{0x00, 0xFF, 0xFF, 0xFD})),
             (std::vector<uint8_t>{0x00, 0xFF, 0xFF, 0xFD}));
}

// Each packet is the header FF FF FD 00, then the id, a two-byte length with its low byte first,
// the instruction, the params and a two-byte CRC. The length is params + 3: a Ping with no params
// has length 0x03, and a Read with 4 params has 0x07. In the Write row the 6 params stuff to 7
// bytes, so the length is 7 + 3 = 0x0A.
TEST(v2_encode_frames_instructions_with_crc) {
    using enum v2::InstructionKind;
    struct Case {
        uint8_t id;
        v2::InstructionKind kind;
        std::vector<uint8_t> params;
        std::vector<uint8_t> packet;
    };
    const Case cases[] = {
        {1, Ping, {}, {0xFF, 0xFF, 0xFD, 0x00, 0x01, 0x03, 0x00, 0x01, 0x19, 0x4E}},
        {1, Read, {0x84, 0x00, 0x04, 0x00},
         {0xFF, 0xFF, 0xFD, 0x00, 0x01, 0x07, 0x00, 0x02, 0x84, 0x00, 0x04, 0x00, 0x1D, 0x15}},
        {1, FactoryReset, {0xFF}, {0xFF, 0xFF, 0xFD, 0x00, 0x01, 0x04, 0x00, 0x06, 0xFF, 0xA6, 0x64}},
        {1, Reboot, {}, {0xFF, 0xFF, 0xFD, 0x00, 0x01, 0x03, 0x00, 0x08, 0x2F, 0x4E}},
        // Stuffed: the length counts the inserted FD and the CRC covers it.
        {1, Write, {0x74, 0x00, 0xFF, 0xFF, 0xFD, 0x00},
         {0xFF, 0xFF, 0xFD, 0x00, 0x01, 0x0A, 0x00, 0x03, 0x74, 0x00, 0xFF, 0xFF, 0xFD, 0xFD, 0x00, 0x21, 0xE7}},
        // The sync kinds are declared in the other order than in Protocol 1.0, with the same bytes.
        {0xFE, SyncRead, {0x84, 0x00, 0x04, 0x00, 0x01, 0x02},
         {0xFF, 0xFF, 0xFD, 0x00, 0xFE, 0x09, 0x00, 0x82, 0x84, 0x00, 0x04, 0x00, 0x01, 0x02, 0xCE, 0xFA}},
        {0xFE, SyncWrite, {0x74, 0x00, 0x04, 0x00, 0x01, 0x96, 0x00, 0x00, 0x00, 0x02, 0xAA, 0x00, 0x00, 0x00},
         {0xFF, 0xFF, 0xFD, 0x00, 0xFE, 0x11, 0x00, 0x83, 0x74, 0x00, 0x04, 0x00, 0x01, 0x96, 0x00, 0x00, 0x00, 0x02,
          0xAA, 0x00, 0x00, 0x00, 0x82, 0x87}},
    };
    for (const Case& c : cases) {
        // packet_of copies the params into the packet's own storage. ok() is checked before
        // value() is read.
        auto packet = packet_of<v2::InstructionPacket>(c.id, c.kind, c.params).to_bytes();
        CHECK(packet.ok());
        if (packet) CHECK_EQ(bytes_of(packet.value()), c.packet);
    }
}

// With 65532 params the length is 65532 + 3 = 65535, the largest value the two length bytes hold
// (FF FF at indexes 5 and 6). The whole packet is those 65535 bytes plus the 7 bytes before them.
TEST(v2_encode_limits_the_stuffed_params_to_65532) {
    std::vector<uint8_t> params(65532, 0x00);
    auto longest = build_instruction_packet_v2(packet_of<v2::InstructionPacket>(1, v2::InstructionKind::Write, params));
    CHECK(longest.ok());
    if (longest) {
        CHECK_EQ(longest.value().size(), size_t{7 + 65535});
        CHECK_EQ(longest.value()[5], 0xFF);
        CHECK_EQ(longest.value()[6], 0xFF);
    }

    struct Case {
        size_t zeros;
        std::vector<uint8_t> tail;
        int64_t stuffed;
    };
    // The limit applies to the params after stuffing. 65529 zeros plus FF FF FD give 65532 raw
    // bytes, which fits, but stuffing makes 65533, which does not. The error's a holds that
    // stuffed size and b holds the limit.
    const Case too_long[] = {
        {65533, {}, 65533},
        // 65532 bytes as given, one more once stuffed.
        {65529, {0xFF, 0xFF, 0xFD}, 65533},
    };
    for (const Case& c : too_long) {
        std::vector<uint8_t> raw(c.zeros, 0x00);
        raw.insert(raw.end(), c.tail.begin(), c.tail.end());
        auto packet = build_instruction_packet_v2(packet_of<v2::InstructionPacket>(1, v2::InstructionKind::Write, raw));
        CHECK(!packet.ok());
        if (packet) continue;
        CHECK(packet.error().kind == ErrorKind::PacketTooLong);
        CHECK(packet.error().error_class() == ErrorClass::InvalidArgument);
        CHECK_EQ(packet.error().a, c.stuffed);
        CHECK_EQ(packet.error().b, 65532);
    }
}

// In a reply the error byte sits between the instruction byte and the params, and the length
// counts it. With four params the length is 1 + 1 + 4 + 2 = 8.
TEST(v2_read_status_returns_unstuffed_params_and_error_bits) {
    struct Case {
        const char* what;
        std::vector<uint8_t> reply;
        uint8_t error_bits;
        std::vector<uint8_t> params;
    };
    const Case cases[] = {
        {"four params",
         {0xFF, 0xFF, 0xFD, 0x00, 0x01, 0x08, 0x00, 0x55, 0x00, 0xA6, 0x00, 0x00, 0x00, 0x8C, 0xC0},
         0x00,
         {0xA6, 0x00, 0x00, 0x00}},
        {"no params", {0xFF, 0xFF, 0xFD, 0x00, 0x01, 0x04, 0x00, 0x55, 0x00, 0xA1, 0x0C}, 0x00, {}},
        {"stuffed params",
         {0xFF, 0xFF, 0xFD, 0x00, 0x01, 0x09, 0x00, 0x55, 0x00, 0xFF, 0xFF, 0xFD, 0xFD, 0x01, 0xDD, 0x1C},
         0x00,
         {0xFF, 0xFF, 0xFD, 0x01}},
        // Bits 0 and 7 are dropped.
        {"every error bit", {0xFF, 0xFF, 0xFD, 0x00, 0x01, 0x04, 0x00, 0x55, 0xFF, 0xA3, 0x0E}, 0x7E, {}},
        // The error byte starts the run FF FF FD that the servo stuffed.
        {"error byte in a stuffed run",
         {0xFF, 0xFF, 0xFD, 0x00, 0x01, 0x08, 0x00, 0x55, 0xFF, 0xFF, 0xFD, 0xFD, 0x07, 0x85, 0x9E},
         0x7E,
         {0xFF, 0xFD, 0x07}},
    };
    for (const Case& c : cases) {
        FakePort port;
        port.queue(c.reply);
        auto status = read_status_packet_v2(port, 1);
        // The case name is printed before the CHECK so the report names the failing row.
        if (!status) std::fprintf(stderr, "  case: %s\n", c.what);
        CHECK(status.ok());
        if (!status) continue;
        CHECK_EQ(status.value().id, 1);
        CHECK_EQ(status.value().error_bits, c.error_bits);
        CHECK_EQ(bytes_of(status.value().params), c.params);
    }
}

// Bits 1 to 6 each map to their own kind, listed from low bit to high. Bits 0 and 7 never produce
// a kind, so 0x81 gives none, and 0xFF gives the same six kinds as 0x7E.
TEST(v2_error_bits_decode_to_kinds_in_bit_order) {
    using enum v2::StatusErrorKind;
    using Kinds = std::vector<v2::StatusErrorKind>;
    struct Case {
        uint8_t error_byte;
        Kinds kinds;
    };
    const Case cases[] = {
        {0x00, {}},
        {0x81, {}},
        {0x42, {ErrorBit1, ErrorBit6}},
        {0x7E, {ErrorBit1, ErrorBit2, ErrorBit3, ErrorBit4, ErrorBit5, ErrorBit6}},
        {0xFF, {ErrorBit1, ErrorBit2, ErrorBit3, ErrorBit4, ErrorBit5, ErrorBit6}},
    };
    for (const Case& c : cases) {
        CHECK(std::ranges::equal(error_bits_to_kinds_v2(c.error_byte), c.kinds));
    }
}

// The header is checked first, then the length, then the CRC, the id and the instruction. A reply
// from servo 2 with a bad CRC reports the checksum rather than the id. The echo of a ping to servo
// 2 reports the id rather than its instruction byte 0x01. Replies that end early time out because
// the port has no more bytes.
TEST(v2_read_status_refuses_malformed_replies_in_order) {
    struct Case {
        const char* what;
        std::vector<uint8_t> reply;
        const char* outcome;
    };
    const Case cases[] = {
        {"bad header", {0xFF, 0xFF, 0xFD, 0x01, 0x01, 0x04, 0x00, 0x55, 0x00, 0xA1, 0x0C}, "Parsing error"},
        {"header of Protocol 1.0", {0xFF, 0xFF, 0x01, 0x02, 0x00, 0xFC, 0x00}, "Parsing error"},
        {"length 2", {0xFF, 0xFF, 0xFD, 0x00, 0x01, 0x02, 0x00, 0x55, 0x00}, "Parsing error"},
        {"length 0", {0xFF, 0xFF, 0xFD, 0x00, 0x01, 0x00, 0x00}, "Parsing error"},
        {"wrong crc", {0xFF, 0xFF, 0xFD, 0x00, 0x01, 0x04, 0x00, 0x55, 0x00, 0xA1, 0x0D}, "Checksum error"},
        // CRC first, then id, then instruction.
        {"another servo, wrong crc", {0xFF, 0xFF, 0xFD, 0x00, 0x02, 0x04, 0x00, 0x55, 0x00, 0x29, 0x0D},
         "Checksum error"},
        {"another servo", {0xFF, 0xFF, 0xFD, 0x00, 0x02, 0x04, 0x00, 0x55, 0x00, 0x29, 0x0C},
         "Incorrect id (1 instead of 2)"},
        {"echo of a ping to another servo", {0xFF, 0xFF, 0xFD, 0x00, 0x02, 0x03, 0x00, 0x01, 0x19, 0x72},
         "Incorrect id (1 instead of 2)"},
        {"echo of our own ping", {0xFF, 0xFF, 0xFD, 0x00, 0x01, 0x03, 0x00, 0x01, 0x19, 0x4E},
         "Parsing error"},
        {"no error byte", {0xFF, 0xFF, 0xFD, 0x00, 0x01, 0x03, 0x00, 0x55, 0xE2, 0xCF}, "Parsing error"},
        {"cut short in the header", {0xFF, 0xFF, 0xFD, 0x00, 0x01}, "Operation timed out"},
        {"cut short in the body", {0xFF, 0xFF, 0xFD, 0x00, 0x01, 0x04, 0x00, 0x55, 0x00, 0xA1}, "Operation timed out"},
    };
    for (const Case& c : cases) {
        FakePort port;
        port.queue(c.reply);
        auto status = read_status_packet_v2(port, 1);
        // The outcomes are compared once here, so only mismatched rows print their name.
        if (outcome_of(status) != c.outcome) std::fprintf(stderr, "  case: %s\n", c.what);
        CHECK_EQ(outcome_of(status), std::string(c.outcome));
    }
}

TEST(v2_read_status_reads_exactly_one_packet) {
    FakePort port;
    // This queue holds 13 bytes: one 11-byte reply and two bytes after it. Those two must be left
    // for the next read.
    port.queue({0xFF, 0xFF, 0xFD, 0x00, 0x01, 0x04, 0x00, 0x55, 0x00, 0xA1, 0x0C, 0xFF, 0xFF});
    CHECK(read_status_packet_v2(port, 1).ok());
    CHECK_EQ(port.incoming.size(), size_t{2});

    // A bad header takes only the seven header bytes.
    FakePort bad;
    bad.queue({0xFF, 0xFF, 0xFD, 0x01, 0x01, 0x04, 0x00, 0x55, 0x00, 0xA1, 0x0C});
    CHECK(!read_status_packet_v2(bad, 1).ok());
    CHECK_EQ(bad.incoming.size(), size_t{4});
}

// The text names the requested id first and the found id second. The same two values are also kept
// separately in the error's bus fields.
TEST(v2_incorrect_id_names_the_requested_and_the_found_id) {
    FakePort port;
    port.queue({0xFF, 0xFF, 0xFD, 0x00, 0x05, 0x04, 0x00, 0x55, 0x00, 0x42, 0x8D});
    auto status = read_status_packet_v2(port, 3);
    CHECK(!status.ok());
    if (status) return;
    CHECK(status.error().kind == ErrorKind::Bus);
    CHECK(status.error().bus.kind == BusErrorKind::IncorrectId);
    CHECK_EQ(status.error().bus.found, 5);
    CHECK_EQ(status.error().bus.requested, 3);
    CHECK_EQ(status.error().describe(), std::string("Incorrect id (3 instead of 5)"));
}

TEST(v2_checksum_mismatch_prints_nothing) {
    FakePort port;
    port.queue({0xFF, 0xFF, 0xFD, 0x00, 0x01, 0x04, 0x00, 0x55, 0x00, 0xA1, 0x0D});
    // captured_stdout redirects file descriptor 1, so anything the reader prints, including
    // through C stdio, would show up in printed.
    std::string printed = captured_stdout([&] {
        auto status = read_status_packet_v2(port, 1);
        CHECK_EQ(outcome_of(status), std::string("Checksum error"));
    });
    CHECK_EQ(printed, std::string());
}
