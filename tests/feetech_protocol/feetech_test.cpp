/*
 * Exercises the Feetech protocol layer, which uses Protocol 1.0 framing. It covers the one-shot
 * bus calls, the packet encoder and status decoder, the post-delay write wrapper and
 * FeetechControllerState. Most tests arm a FakePort with reply_with so that a reply exists only
 * after the call has written its request. They then compare port.written with the expected request
 * and the Result with the expected outcome. Timing tests measure each call with time_of and let
 * check_pause judge whether the link's post_delay was slept. Calls that must reject their input
 * before any I/O are checked by waiting_calls staying 0 and written staying empty.
 */
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "check.hpp"
#include "fake_port.hpp"
#include "timing.hpp"
#include "motorbus/feetech_protocol/feetech.hpp"
#include "motorbus/servo/buses.hpp"

using namespace motorbus;
using motorbus::testing::bytes_of;
using motorbus::testing::captured_stdout;
using motorbus::testing::FakePort;
using motorbus::testing::check_pause;
using motorbus::testing::milliseconds;
using motorbus::testing::outcome_of;
using motorbus::testing::packet_of;
using motorbus::testing::time_of;

using ByteList = std::vector<uint8_t>;

namespace {


// The lambda holds its own copy of the reply and queues it on each write. A call that never writes
// therefore finds nothing to read, and an empty reply makes the port stay silent.
void reply_with(FakePort& port, ByteList reply) {
    port.on_write = [reply](FakePort& p) { p.queue(reply); };
}

}  // namespace

// A frame is FF FF, the id, a length of params + 2, the instruction, the params and a checksum
// byte. Reading 2 bytes at address 56 sends params 0x38 0x02 with length 4. Only the reply's two
// data bytes come back as the result.
TEST(feetech_read_sends_a_protocol_1_read) {
    FakePort port;
    reply_with(port, {0xFF, 0xFF, 0x01, 0x04, 0x00, 0xD2, 0x07, 0x21});
    auto params = feetech_read(port, 1, 56, 2);
    CHECK_EQ(port.written, (ByteList{0xFF, 0xFF, 0x01, 0x04, 0x02, 0x38, 0x02, 0xBE}));
    CHECK(params.ok());
    if (params) CHECK_EQ(bytes_of(params.value()), (ByteList{0xD2, 0x07}));
}

TEST(feetech_read_fails_on_a_reply_from_another_servo) {
    FakePort port;
    reply_with(port, {0xFF, 0xFF, 0x02, 0x04, 0x00, 0x20, 0x00, 0xD9});
    auto params = feetech_read(port, 1, 56, 2);
    // A reply carrying the wrong id is a parsing error here, not the Incorrect id error of
    // Protocol 2.0.
    CHECK_EQ(outcome_of(params), std::string("Parsing error"));
}

TEST(feetech_write_sends_address_and_data) {
    FakePort port;
    reply_with(port, {0xFF, 0xFF, 0x01, 0x02, 0x00, 0xFC});
    const uint8_t data[] = {0x00, 0x08};
    CHECK(feetech_write(port, 1, 42, data).ok());
    // The params are the address (42 = 0x2A) followed by the data, so the length is 3 + 2 = 5.
    CHECK_EQ(port.written, (ByteList{0xFF, 0xFF, 0x01, 0x05, 0x03, 0x2A, 0x00, 0x08, 0xC4}));
}

TEST(feetech_sync_read_returns_replies_in_id_order) {
    FakePort port;
    reply_with(port, {0xFF, 0xFF, 0x01, 0x04, 0x00, 0x10, 0x00, 0xEA, 0xFF, 0xFF, 0x02, 0x04, 0x00, 0x20, 0x00, 0xD9});
    const uint8_t ids[] = {1, 2};
    auto read = feetech_sync_read(port, ids, 56, 2);
    // The request is broadcast to 0xFE. Its params are the address, the per-id length and then the
    // ids, so the length is 4 + 2 = 6. The two queued replies are returned in the order of ids.
    CHECK_EQ(port.written, (ByteList{0xFF, 0xFF, 0xFE, 0x06, 0x82, 0x38, 0x02, 0x01, 0x02, 0x3C}));
    CHECK(read.ok());
    if (!read) return;
    CHECK_EQ(read.value().count(), size_t{2});
    CHECK_EQ(bytes_of(read.value()[0]), (ByteList{0x10, 0x00}));
    CHECK_EQ(bytes_of(read.value()[1]), (ByteList{0x20, 0x00}));
}

TEST(feetech_sync_write_broadcasts_and_checks_its_shape_first) {
    FakePort port;
    const uint8_t ids[] = {1, 2};
    PerIdBytes data;
    data.add(ByteList{0x10, 0x00});
    data.add(ByteList{0x20, 0x00});
    CHECK(feetech_sync_write(port, ids, 30, data).ok());
    // The params are the address 0x1E, the per-id length 2, and then each id followed by its
    // bytes, giving length 8 + 2 = 0x0A. No reply is queued, and the call still succeeds.
    CHECK_EQ(port.written, (ByteList{0xFF, 0xFF, 0xFE, 0x0A, 0x83, 0x1E, 0x02, 0x01, 0x10, 0x00, 0x02, 0x20, 0x00, 0x21}));

    FakePort untouched;
    // A third entry of one byte against the first entry's two makes the shapes disagree. The call
    // must fail before it polls or writes the port.
    data.add(ByteList{0x30});
    const uint8_t three_ids[] = {1, 2, 3};
    auto written = feetech_sync_write(untouched, three_ids, 30, data);
    CHECK(!written.ok());
    if (!written) CHECK(written.error().kind == ErrorKind::SyncEntryLengthMismatch);
    CHECK_EQ(untouched.waiting_calls, 0);
    CHECK(untouched.written.empty());
}

TEST(feetech_ping_and_reboot_are_true_only_on_a_valid_reply) {
    struct Case {
        const char* what;
        ByteList reply;
        bool answered;
    };
    // Silence, a bad checksum and a reply from another servo all give an ok Result holding false,
    // not an error.
    const Case cases[] = {
        {"valid", {0xFF, 0xFF, 0x01, 0x02, 0x00, 0xFC}, true},
        // Error bits do not make a reply invalid.
        {"every error bit", {0xFF, 0xFF, 0x01, 0x02, 0xFF, 0xFD}, true},
        {"silence", {}, false},
        {"bad checksum", {0xFF, 0xFF, 0x01, 0x02, 0x00, 0x00}, false},
        {"another servo", {0xFF, 0xFF, 0x02, 0x02, 0x00, 0xFB}, false},
    };
    struct Operation {
        const char* name;
        Result<bool> (*run)(BusPort&, uint8_t);
        ByteList packet;
    };
    const Operation operations[] = {
        {"ping", feetech_ping, {0xFF, 0xFF, 0x01, 0x02, 0x01, 0xFB}},
        {"reboot", feetech_reboot, {0xFF, 0xFF, 0x01, 0x02, 0x08, 0xF4}},
    };
    for (const Operation& op : operations) {
        for (const Case& c : cases) {
            FakePort port;
            reply_with(port, c.reply);
            Result<bool> answered = false;
            (void)captured_stdout([&] { answered = op.run(port, 1); });
            CHECK_EQ(port.written, op.packet);
            // The || stops before value() is read when the Result failed.
            if (outcome_of(answered) != "ok" || answered.value() != c.answered)
                std::fprintf(stderr, "  case: %s, %s\n", op.name, c.what);
            CHECK(answered.ok());
            if (answered) CHECK_EQ(answered.value(), c.answered);
        }
    }
}

TEST(feetech_ping_and_reboot_fail_only_when_sending_fails) {
    for (auto run : {feetech_ping, feetech_reboot}) {
        FakePort broken;
        broken.fail_writes = true;
        // A port whose writes fail makes the call return an error rather than false.
        CHECK_EQ(outcome_of(run(broken, 1)), std::string("Timeout error"));

        FakePort chatty;
        // Each time the port is asked how many bytes wait, it queues one more byte. The call then
        // reports a timeout without writing anything.
        chatty.on_bytes_waiting = [](FakePort& p) { p.queue({0x55}); };
        CHECK_EQ(outcome_of(run(chatty, 1)), std::string("Timeout error"));
        CHECK(chatty.written.empty());
    }
}

TEST(feetech_factory_reset_sends_a_bare_reset) {
    FakePort port;
    reply_with(port, {0xFF, 0xFF, 0x01, 0x02, 0x00, 0xFC});
    CHECK(feetech_factory_reset(port, 1).ok());
    // The reset carries no params, so the length is 2.
    CHECK_EQ(port.written, (ByteList{0xFF, 0xFF, 0x01, 0x02, 0x06, 0xF6}));
}

TEST(feetech_encodes_each_kind_to_its_protocol_1_byte) {
    using enum feetech::InstructionKind;
    const std::pair<feetech::InstructionKind, uint8_t> kinds[] = {
        {Ping, 0x01},   {Read, 0x02},      {Write, 0x03},    {FactoryReset, 0x06},
        {Reboot, 0x08}, {SyncWrite, 0x83}, {SyncRead, 0x82},
    };
    for (auto [kind, byte] : kinds) {
        auto packet = build_instruction_packet_feetech(packet_of<feetech::InstructionPacket>(1, kind));
        CHECK(packet.ok());
        // The checksum inverts id + length + instruction.
        auto checksum = static_cast<uint8_t>(~(0x01 + 0x02 + byte));
        if (packet) CHECK_EQ(bytes_of(packet.value()), (ByteList{0xFF, 0xFF, 0x01, 0x02, byte, checksum}));
    }
    // 254 params would need a length of 256, which does not fit the single length byte.
    auto too_long = packet_of<feetech::InstructionPacket>(1, Write, ByteList(254, 0x00)).to_bytes();
    CHECK(!too_long.ok());
    if (!too_long) CHECK(too_long.error().kind == ErrorKind::PacketTooLong);
}

TEST(feetech_decodes_error_bits_0_to_3_and_5) {
    using enum feetech::StatusErrorKind;
    struct Case {
        ByteList reply;
        uint8_t error_bits;
        std::vector<feetech::StatusErrorKind> kinds;
    };
    // The stored error_bits keeps only bits 0-3 and 5. So 0xFF becomes 0x2F, and bit 4 (0x10) or
    // bits 4 and 6 (0x50) become 0. The kinds are decoded from the raw reply byte, and that step
    // drops the same bits itself.
    const Case cases[] = {
        {{0xFF, 0xFF, 0x01, 0x02, 0x00, 0xFC}, 0x00, {}},
        {{0xFF, 0xFF, 0x01, 0x02, 0x20, 0xDC}, 0x20, {ErrorBit5}},
        {{0xFF, 0xFF, 0x01, 0x02, 0x10, 0xEC}, 0x00, {}},
        {{0xFF, 0xFF, 0x01, 0x02, 0x50, 0xAC}, 0x00, {}},
        {{0xFF, 0xFF, 0x01, 0x02, 0xFF, 0xFD}, 0x2F, {ErrorBit0, ErrorBit1, ErrorBit2, ErrorBit3, ErrorBit5}},
    };
    for (const Case& c : cases) {
        FakePort port;
        port.queue(c.reply);
        auto status = read_status_packet_feetech(port, 1);
        CHECK(status.ok());
        if (!status) continue;
        CHECK_EQ(status.value().error_bits, c.error_bits);
        CHECK(std::ranges::equal(error_bits_to_kinds_feetech(c.reply[4]), c.kinds));
    }
}

namespace {

constexpr milliseconds kPostDelay{100};

// An ack from id 1 with no params and no error bits.
const ByteList kAck = {0xFF, 0xFF, 0x01, 0x02, 0x00, 0xFC};

}  // namespace

// Only a write that got a valid reply sleeps for post_delay. A timeout or a reply from another
// servo returns its error at once.
TEST(feetech_write_with_post_delay_pauses_only_after_a_successful_write) {
    const FeetechLink link{.post_delay = kPostDelay};
    const uint8_t data[] = {0x00, 0x08};
    struct Case {
        const char* what;
        ByteList reply;
        const char* outcome;
        bool pauses;
    };
    const Case cases[] = {
        {"acknowledged", kAck, "ok", true},
        {"no reply", {}, "Operation timed out", false},
        {"another servo", {0xFF, 0xFF, 0x02, 0x02, 0x00, 0xFB}, "Parsing error", false},
    };
    for (const Case& c : cases) {
        FakePort port;
        reply_with(port, c.reply);
        std::string outcome;
        milliseconds took =
            time_of([&] { outcome = outcome_of(feetech_write_with_post_delay(link, port, 1, 42, data)); });
        CHECK_EQ(port.written, (ByteList{0xFF, 0xFF, 0x01, 0x05, 0x03, 0x2A, 0x00, 0x08, 0xC4}));
        CHECK_EQ(outcome, std::string(c.outcome));
        check_pause(took, kPostDelay, c.pauses, c.what);
    }
}

// Single reads sleep for post_delay whether or not they succeed, and single writes sleep only when
// they succeed. Sync read, sync write, ping, reboot and factory reset never sleep.
TEST(feetech_controller_pauses_after_every_read_and_successful_writes_only) {
    const uint8_t data[] = {0x01};
    const uint8_t one_id[] = {1};
    PerIdBytes one_byte;
    one_byte.add(data);
    using Run = std::function<std::string(FeetechControllerState&)>;
    const Run read = [](FeetechControllerState& state) { return outcome_of(state.read(1, 56, 1)); };
    const Run write = [&](FeetechControllerState& state) { return outcome_of(state.write(1, 40, data)); };
    struct Case {
        const char* what;
        Run run;
        ByteList reply;
        const char* outcome;
        bool pauses;
    };
    const Case cases[] = {
        {"read", read, {0xFF, 0xFF, 0x01, 0x03, 0x00, 0x20, 0xDB}, "ok", true},
        {"read without a reply", read, {}, "Operation timed out", true},
        {"write", write, kAck, "ok", true},
        {"write without a reply", write, {}, "Operation timed out", false},
        {"sync read", [&](FeetechControllerState& state) { return outcome_of(state.sync_read(one_id, 56, 1)); },
         {0xFF, 0xFF, 0x01, 0x03, 0x00, 0x20, 0xDB}, "ok", false},
        {"sync write",
         [&](FeetechControllerState& state) { return outcome_of(state.sync_write(one_id, 40, one_byte)); }, {}, "ok",
         false},
        {"ping", [](FeetechControllerState& state) { return outcome_of(state.ping(1)); }, kAck, "ok", false},
        {"reboot", [](FeetechControllerState& state) { return outcome_of(state.reboot(1)); }, kAck, "ok", false},
        {"factory reset",
         [](FeetechControllerState& state) { return outcome_of(state.factory_reset(1, false, false)); }, kAck, "ok",
         false},
    };
    for (const Case& c : cases) {
        auto port = std::make_unique<FakePort>();
        // The reference is kept so the reply can be armed after ownership of the port moves into
        // the state.
        FakePort& fake = *port;
        reply_with(fake, c.reply);
        FeetechControllerState state{.link = {.post_delay = kPostDelay}, .port = std::move(port)};
        std::string outcome;
        milliseconds took = time_of([&] { outcome = c.run(state); });
        if (outcome != c.outcome) std::fprintf(stderr, "  case: %s\n", c.what);
        CHECK_EQ(outcome, std::string(c.outcome));
        check_pause(took, kPostDelay, c.pauses, c.what);
    }
}

TEST(feetech_controller_resets_only_everything) {
    // Each pair sets at least one of the two flags. The pair with both false was shown at 513 to
    // reach the bus.
    const bool pairs[][2] = {{true, false}, {false, true}, {true, true}};
    for (const auto& pair : pairs) {
        auto port = std::make_unique<FakePort>();
        FakePort& fake = *port;
        FeetechControllerState state{.link = {}, .port = std::move(port)};
        // Any true flag is refused before the port is polled or written.
        CHECK_EQ(outcome_of(state.factory_reset(1, pair[0], pair[1])), std::string("Operation not supported"));
        CHECK_EQ(fake.waiting_calls, 0);
        CHECK(fake.written.empty());
    }
}
