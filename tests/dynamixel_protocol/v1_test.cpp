/*
 * Tests Protocol 1 packet handling on its own: encoding instructions to bytes, the 253-param
 * limit, reading a status packet back from a FakePort and decoding its error bits. It also covers
 * which malformed replies fail, with what text, and how many bytes each leaves unread. The
 * checksum tests also pin down what is printed on stdout.
 */
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "check.hpp"
#include "fake_port.hpp"
#include "motorbus/dynamixel_protocol/v1.hpp"

using namespace motorbus;
using motorbus::testing::bytes_of;
using motorbus::testing::captured_stdout;
using motorbus::testing::FakePort;
using motorbus::testing::outcome_of;
using motorbus::testing::packet_of;

TEST(v1_encode_frames_instructions_with_inverted_sum) {
    using enum v1::InstructionKind;
    struct Case {
        uint8_t id;
        v1::InstructionKind kind;
        std::vector<uint8_t> params;
        std::vector<uint8_t> packet;
    };
    // The checksum is the inverted low byte of id + length + instruction + params, with length =
    // params + 2. The Write case sums 01+05+03+1E+F4+01 = 0x11C, keeps 0x1C and inverts it to
    // 0xE3.
    const Case cases[] = {
        {1, Ping, {}, {0xFF, 0xFF, 0x01, 0x02, 0x01, 0xFB}},
        {1, Read, {0x2B, 0x01}, {0xFF, 0xFF, 0x01, 0x04, 0x02, 0x2B, 0x01, 0xCC}},
        {1, Write, {0x1E, 0xF4, 0x01}, {0xFF, 0xFF, 0x01, 0x05, 0x03, 0x1E, 0xF4, 0x01, 0xE3}},
        {1, FactoryReset, {}, {0xFF, 0xFF, 0x01, 0x02, 0x06, 0xF6}},
        {1, Reboot, {}, {0xFF, 0xFF, 0x01, 0x02, 0x08, 0xF4}},
        // The checksum keeps only the low byte of the sum: 1E+02+01+10+02+20+FE+0A+83 = 0x1DE.
        {0xFE, SyncWrite, {0x1E, 0x02, 0x01, 0x10, 0x00, 0x02, 0x20, 0x00},
         {0xFF, 0xFF, 0xFE, 0x0A, 0x83, 0x1E, 0x02, 0x01, 0x10, 0x00, 0x02, 0x20, 0x00, 0x21}},
        {0xFE, SyncRead, {0x38, 0x02, 0x01, 0x02}, {0xFF, 0xFF, 0xFE, 0x06, 0x82, 0x38, 0x02, 0x01, 0x02, 0x3C}},
    };
    for (const Case& c : cases) {
        auto packet = packet_of<v1::InstructionPacket>(c.id, c.kind, c.params).to_bytes();
        CHECK(packet.ok());
        if (packet) CHECK_EQ(bytes_of(packet.value()), c.packet);
    }
}

// 253 params give a length byte of 253 + 2 = 0xFF and a 259-byte packet. 254 params fail with a =
// 254, the count given, and b = 253, the limit.
TEST(v1_encode_takes_at_most_253_params) {
    std::vector<uint8_t> params(253, 0x00);
    auto longest = build_instruction_packet_v1(packet_of<v1::InstructionPacket>(1, v1::InstructionKind::Write, params));
    CHECK(longest.ok());
    if (longest) {
        CHECK_EQ(longest.value().size(), size_t{259});
        CHECK_EQ(longest.value()[3], 0xFF);
        // ~(01 + FF + 03) = ~0x103
        CHECK_EQ(longest.value()[258], 0xFC);
    }

    params.push_back(0x00);
    auto too_long = build_instruction_packet_v1(packet_of<v1::InstructionPacket>(1, v1::InstructionKind::Write, params));
    CHECK(!too_long.ok());
    if (!too_long) {
        CHECK(too_long.error().kind == ErrorKind::PacketTooLong);
        CHECK(too_long.error().error_class() == ErrorClass::InvalidArgument);
        CHECK_EQ(too_long.error().a, 254);
        CHECK_EQ(too_long.error().b, 253);
    }
}

TEST(v1_read_status_returns_id_error_bits_and_params) {
    struct Case {
        std::vector<uint8_t> reply;
        uint8_t error_bits;
        std::vector<uint8_t> params;
    };
    // In the third case the checksum uses the whole error byte: ~(01+02+FF) keeps 0x02 and gives
    // 0xFD.
    const Case cases[] = {
        {{0xFF, 0xFF, 0x01, 0x03, 0x00, 0x20, 0xDB}, 0x00, {0x20}},
        {{0xFF, 0xFF, 0x01, 0x02, 0x00, 0xFC}, 0x00, {}},
        // Bit 7 is not decoded.
        {{0xFF, 0xFF, 0x01, 0x02, 0xFF, 0xFD}, 0x7F, {}},
        // The echo of a ping to the same servo reads as a reply with error bit 0.
        {{0xFF, 0xFF, 0x01, 0x02, 0x01, 0xFB}, 0x01, {}},
    };
    for (const Case& c : cases) {
        FakePort port;
        port.queue(c.reply);
        // Every case expects servo 1, and all replies come from id 1, so each passes the id check.
        auto status = read_status_packet_v1(port, 1);
        CHECK(status.ok());
        if (!status) continue;
        CHECK_EQ(status.value().id, 1);
        CHECK_EQ(status.value().error_bits, c.error_bits);
        CHECK_EQ(bytes_of(status.value().params), c.params);
    }
}

TEST(v1_error_bits_decode_to_kinds_in_bit_order) {
    using enum v1::StatusErrorKind;
    using Kinds = std::vector<v1::StatusErrorKind>;
    struct Case {
        uint8_t error_byte;
        Kinds kinds;
    };
    // Kinds come out from bit 0 upward: 0x50 sets bits 4 and 6, and bit 7 alone (0x80) yields
    // none.
    const Case cases[] = {
        {0x00, {}},
        {0x01, {ErrorBit0}},
        {0x50, {ErrorBit4, ErrorBit6}},
        {0x80, {}},
        {0xFF, {ErrorBit0, ErrorBit1, ErrorBit2, ErrorBit3, ErrorBit4, ErrorBit5, ErrorBit6}},
    };
    for (const Case& c : cases) {
        CHECK(std::ranges::equal(error_bits_to_kinds_v1(c.error_byte), c.kinds));
    }
}

// Exactly 4 + length bytes are consumed: length 3 takes 7 of the 9 queued, leaving the trailing FF
// FF.
TEST(v1_read_status_leaves_the_bytes_after_the_packet) {
    FakePort port;
    port.queue({0xFF, 0xFF, 0x01, 0x03, 0x00, 0x20, 0xDB, 0xFF, 0xFF});
    auto status = read_status_packet_v1(port, 1);
    CHECK(status.ok());
    CHECK_EQ(port.incoming.size(), size_t{2});
}

TEST(v1_read_status_refuses_malformed_replies) {
    struct Case {
        const char* what;
        std::vector<uint8_t> reply;
        const char* outcome;
        size_t left_unread;
    };
    // A well-formed packet from servo 2, or one with a bad checksum, is consumed whole. Running
    // out of bytes fails with a timeout rather than a parsing error.
    const Case cases[] = {
        // Only the four header bytes are taken.
        {"bad first header byte", {0xFE, 0xFF, 0x01, 0x02, 0x00, 0xFC}, "Parsing error", 2},
        {"bad second header byte", {0xFF, 0x00, 0x01, 0x02, 0x00, 0xFC}, "Parsing error", 2},
        // A length under 2 leaves no room for the error byte and checksum; 4 + length bytes are taken.
        {"length 0", {0xFF, 0xFF, 0x01, 0x00, 0xAA, 0xBB}, "Parsing error", 2},
        {"length 1", {0xFF, 0xFF, 0x01, 0x01, 0xFD, 0xAA, 0xBB}, "Parsing error", 2},
        {"another servo's reply", {0xFF, 0xFF, 0x02, 0x02, 0x00, 0xFB}, "Parsing error", 0},
        {"wrong checksum", {0xFF, 0xFF, 0x01, 0x03, 0x00, 0x20, 0xDC}, "Checksum error", 0},
        // The checksum is checked before the id.
        {"another servo, wrong checksum", {0xFF, 0xFF, 0x02, 0x02, 0x00, 0x00}, "Checksum error", 0},
        {"cut short in the header", {0xFF, 0xFF, 0x01}, "Operation timed out", 0},
        {"cut short in the body", {0xFF, 0xFF, 0x01, 0x03, 0x00, 0x20}, "Operation timed out", 0},
        {"nothing", {}, "Operation timed out", 0},
    };
    for (const Case& c : cases) {
        FakePort port;
        port.queue(c.reply);
        std::string printed = captured_stdout([&] {
            auto status = read_status_packet_v1(port, 1);
            if (outcome_of(status) != c.outcome) std::fprintf(stderr, "  case: %s\n", c.what);
            CHECK_EQ(outcome_of(status), std::string(c.outcome));
        });
        // Shows how far each failure got through the queued bytes.
        CHECK_EQ(port.incoming.size(), c.left_unread);
        // Only a checksum mismatch is reported on standard output.
        CHECK_EQ(printed.empty(), std::string(c.outcome) != "Checksum error");
    }
}

TEST(v1_checksum_mismatch_prints_the_packet_on_stdout) {
    FakePort port;
    port.queue({0xFF, 0xFF, 0x01, 0x02, 0x00, 0x00});
    std::string printed = captured_stdout([&] {
        auto status = read_status_packet_v1(port, 1);
        CHECK_EQ(outcome_of(status), std::string("Checksum error"));
    });
    // Both checksums print in decimal: the packet's 0 and the computed ~(01+02+00) = 0xFC = 252,
    // followed by every byte of the packet.
    CHECK_EQ(printed, std::string("read crc: 0, computed crc: 252 data: [255, 255, 1, 2, 0, 0]\n"));
}
