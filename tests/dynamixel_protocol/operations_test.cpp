/*
 * Drives each Dynamixel operation against a FakePort in Protocol 1 and 2: read, write, sync read,
 * sync write, ping, reboot and factory reset. It checks the exact bytes written, what each call
 * returns, and when late replies are left expected. Replies are queued by the port when the
 * instruction is written, so each call sees its answer only after sending. Shape and length checks
 * are shown to fail before the port is touched, by waiting_calls staying 0 and nothing being
 * written. A last table times each operation to show which ones pause for the link's post delay.
 */
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "check.hpp"
#include "fake_port.hpp"
#include "timing.hpp"
#include "motorbus/dynamixel_protocol/operations.hpp"

using namespace motorbus;
using motorbus::testing::bytes_of;
using motorbus::testing::captured_stdout;
using motorbus::testing::FakePort;
using motorbus::testing::check_pause;
using motorbus::testing::milliseconds;
using motorbus::testing::outcome_of;
using motorbus::testing::time_of;

namespace {

using ByteList = std::vector<uint8_t>;

// Zero post delay keeps these calls from pausing; only the protocol version differs between the
// two links.
const DxlLink kV1{.post_delay = {}, .version = DxlVersion::V1};
const DxlLink kV2{.post_delay = {}, .version = DxlVersion::V2};

// The servos answer as soon as the instruction is written.
void reply_with(FakePort& port, ByteList reply) {
    // The reply is captured by value, so every write queues a fresh copy of the same bytes.
    port.on_write = [reply](FakePort& p) { p.queue(reply); };
}

// Entries are added in list order, which is the order they pair with the ids passed alongside
// them.
PerIdBytes per_id(std::initializer_list<ByteList> entries) {
    PerIdBytes data;
    for (const ByteList& entry : entries) data.add(entry);
    return data;
}

}  // namespace

TEST(dxl_read_sends_a_read_and_returns_the_reply_params) {
    struct Case {
        const DxlLink* link;
        uint8_t id, addr, length;
        ByteList request;
        ByteList reply;
        ByteList params;
    };
    // In the first case the V2 length field 0x0007 counts the instruction, two address bytes, two
    // length bytes and two CRC bytes. The reply's 0x0008 counts the status instruction, the error
    // byte, four params and the CRC. In the V1 case the checksum is ~(01+04+02+2B+01) = ~0x33 =
    // 0xCC.
    const Case cases[] = {
        {&kV2, 3, 116, 4,
         {0xFF, 0xFF, 0xFD, 0x00, 0x03, 0x07, 0x00, 0x02, 0x74, 0x00, 0x04, 0x00, 0x39, 0xF5},
         {0xFF, 0xFF, 0xFD, 0x00, 0x03, 0x08, 0x00, 0x55, 0x00, 0x11, 0x22, 0x33, 0x44, 0x49, 0x49},
         {0x11, 0x22, 0x33, 0x44}},
        // Fewer params than asked for are returned as they are.
        {&kV2, 3, 116, 4,
         {0xFF, 0xFF, 0xFD, 0x00, 0x03, 0x07, 0x00, 0x02, 0x74, 0x00, 0x04, 0x00, 0x39, 0xF5},
         {0xFF, 0xFF, 0xFD, 0x00, 0x03, 0x06, 0x00, 0x55, 0x00, 0x11, 0x22, 0x29, 0x3F},
         {0x11, 0x22}},
        {&kV1, 1, 43, 1, {0xFF, 0xFF, 0x01, 0x04, 0x02, 0x2B, 0x01, 0xCC}, {0xFF, 0xFF, 0x01, 0x03, 0x00, 0x20, 0xDB},
         {0x20}},
        // More params than asked for, too.
        {&kV1, 1, 43, 1, {0xFF, 0xFF, 0x01, 0x04, 0x02, 0x2B, 0x01, 0xCC},
         {0xFF, 0xFF, 0x01, 0x04, 0x00, 0x10, 0x00, 0xEA}, {0x10, 0x00}},
    };
    for (const Case& c : cases) {
        FakePort port;
        reply_with(port, c.reply);
        auto params = dxl_read(*c.link, port, c.id, c.addr, c.length);
        CHECK_EQ(port.written, c.request);
        CHECK(params.ok());
        if (params) CHECK_EQ(bytes_of(params.value()), c.params);
        // A reply that was read in full leaves nothing pending for the next send.
        CHECK(!port.late_replies_expected);
    }
}

// With no reply the read fails with Operation timed out, and late_replies_expected stays set so
// the next send first waits for a reply that may still arrive.
TEST(dxl_read_without_a_reply_times_out_and_leaves_the_reply_to_be_waited_out) {
    FakePort port;
    auto params = dxl_read(kV2, port, 3, 116, 4);
    CHECK_EQ(outcome_of(params), std::string("Operation timed out"));
    CHECK(port.late_replies_expected);
}

TEST(dxl_write_sends_address_and_data) {
    FakePort port;
    reply_with(port, {0xFF, 0xFF, 0xFD, 0x00, 0x01, 0x04, 0x00, 0x55, 0x00, 0xA1, 0x0C});
    const uint8_t one[] = {0x01};
    CHECK(dxl_write(kV2, port, 1, 64, one).ok());
    // The length 0x0006 covers the instruction, address 0x40 as two bytes, one data byte and two
    // CRC bytes.
    CHECK_EQ(port.written, (ByteList{0xFF, 0xFF, 0xFD, 0x00, 0x01, 0x06, 0x00, 0x03, 0x40, 0x00, 0x01, 0xDB, 0x66}));
}

// 252 data bytes plus the address make 253 params, the V1 limit. That gives a 259-byte packet: two
// header bytes, id, length, instruction, 253 params and checksum. One byte more fails with
// PacketTooLong, and waiting_calls of 0 shows the port was never asked for waiting bytes.
TEST(v1_write_takes_252_data_bytes_and_refuses_253_before_the_port) {
    FakePort port;
    reply_with(port, {0xFF, 0xFF, 0x01, 0x02, 0x00, 0xFC});
    ByteList data(252, 0x00);
    CHECK(dxl_write(kV1, port, 1, 30, data).ok());
    CHECK_EQ(port.written.size(), size_t{259});

    FakePort untouched;
    data.push_back(0x00);
    auto written = dxl_write(kV1, untouched, 1, 30, data);
    CHECK(!written.ok());
    if (!written) {
        CHECK(written.error().kind == ErrorKind::PacketTooLong);
        CHECK(written.error().error_class() == ErrorClass::InvalidArgument);
    }
    CHECK_EQ(untouched.waiting_calls, 0);
    CHECK(untouched.written.empty());
}

TEST(dxl_sync_read_broadcasts_once_and_returns_replies_in_id_order) {
    FakePort port;
    ByteList replies = {0xFF, 0xFF, 0xFD, 0x00, 0x01, 0x08, 0x00, 0x55, 0x00, 0xA6, 0x00, 0x00, 0x00, 0x8C, 0xC0,
                        0xFF, 0xFF, 0xFD, 0x00, 0x02, 0x08, 0x00, 0x55, 0x00, 0x3F, 0x01, 0x00, 0x00, 0x02, 0x3E};
    reply_with(port, replies);
    const uint8_t ids[] = {1, 2};
    auto read = dxl_sync_read(kV2, port, ids, 132, 4);
    // The request goes to broadcast id 0xFE with instruction 0x82, address 0x84 (132), length 4
    // and ids 1 and 2. Its length 0x0009 is the instruction, two address bytes, two length bytes,
    // two ids and two CRC bytes.
    CHECK_EQ(port.written, (ByteList{0xFF, 0xFF, 0xFD, 0x00, 0xFE, 0x09, 0x00, 0x82, 0x84, 0x00, 0x04, 0x00, 0x01,
                                     0x02, 0xCE, 0xFA}));
    CHECK(read.ok());
    if (!read) return;
    // Both replies arrive back to back in one queued buffer and are split into one entry per id.
    CHECK_EQ(read.value().count(), size_t{2});
    CHECK_EQ(bytes_of(read.value()[0]), (ByteList{0xA6, 0x00, 0x00, 0x00}));
    CHECK_EQ(bytes_of(read.value()[1]), (ByteList{0x3F, 0x01, 0x00, 0x00}));
}

TEST(sync_read_fails_at_first_bad_reply) {
    struct Case {
        const char* what;
        ByteList replies;
        const char* outcome;
    };
    // Each case fails at the first reply that is wrong. A missing second reply times out. A CRC
    // off by one in the first reply fails the checksum even though the second is fine. Servo 2
    // answering first is reported as requested 1 instead of found 2.
    const Case cases[] = {
        {"second servo silent",
         {0xFF, 0xFF, 0xFD, 0x00, 0x01, 0x08, 0x00, 0x55, 0x00, 0xA6, 0x00, 0x00, 0x00, 0x8C, 0xC0},
         "Operation timed out"},
        {"first reply corrupt",
         {0xFF, 0xFF, 0xFD, 0x00, 0x01, 0x08, 0x00, 0x55, 0x00, 0xA6, 0x00, 0x00, 0x00, 0x8C, 0xC1,
          0xFF, 0xFF, 0xFD, 0x00, 0x02, 0x08, 0x00, 0x55, 0x00, 0x3F, 0x01, 0x00, 0x00, 0x02, 0x3E},
         "Checksum error"},
        {"second servo answered first",
         {0xFF, 0xFF, 0xFD, 0x00, 0x02, 0x08, 0x00, 0x55, 0x00, 0x3F, 0x01, 0x00, 0x00, 0x02, 0x3E,
          0xFF, 0xFF, 0xFD, 0x00, 0x01, 0x08, 0x00, 0x55, 0x00, 0xA6, 0x00, 0x00, 0x00, 0x8C, 0xC0},
         "Incorrect id (1 instead of 2)"},
    };
    for (const Case& c : cases) {
        FakePort port;
        reply_with(port, c.replies);
        const uint8_t ids[] = {1, 2};
        auto read = dxl_sync_read(kV2, port, ids, 132, 4);
        if (outcome_of(read) != c.outcome) std::fprintf(stderr, "  case: %s\n", c.what);
        CHECK_EQ(outcome_of(read), std::string(c.outcome));
        // The servos after the bad reply may still be answering.
        CHECK(port.late_replies_expected);
    }
}

// Params would be the address, the length and 252 ids, 254 in all, one over the V1 limit of 253,
// so the read is refused before anything is sent.
TEST(v1_sync_read_of_252_ids_is_refused_before_the_port) {
    FakePort port;
    ByteList ids(252);
    for (size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<uint8_t>(i);
    auto read = dxl_sync_read(kV1, port, ids, 56, 2);
    CHECK(!read.ok());
    if (!read) CHECK(read.error().kind == ErrorKind::PacketTooLong);
    CHECK_EQ(port.waiting_calls, 0);
    CHECK(port.written.empty());
}

TEST(dxl_sync_write_broadcasts_ids_and_data_without_waiting_for_replies) {
    struct Case {
        const DxlLink* link;
        uint8_t addr;
        PerIdBytes data;
        ByteList packet;
    };
    // In V1, length 0x0A counts the instruction, the address, the per-id length 2, an id plus two
    // bytes for each of two servos, and the checksum. In V2, length 0x0011 counts the instruction,
    // two address bytes, two length bytes, (1 + 4) × 2 for the entries and two CRC bytes.
    const Case cases[] = {
        {&kV1, 30, per_id({{0x10, 0x00}, {0x20, 0x00}}),
         {0xFF, 0xFF, 0xFE, 0x0A, 0x83, 0x1E, 0x02, 0x01, 0x10, 0x00, 0x02, 0x20, 0x00, 0x21}},
        {&kV2, 116, per_id({{0x96, 0x00, 0x00, 0x00}, {0xAA, 0x00, 0x00, 0x00}}),
         {0xFF, 0xFF, 0xFD, 0x00, 0xFE, 0x11, 0x00, 0x83, 0x74, 0x00, 0x04, 0x00, 0x01, 0x96, 0x00, 0x00, 0x00, 0x02,
          0xAA, 0x00, 0x00, 0x00, 0x82, 0x87}},
    };
    for (const Case& c : cases) {
        FakePort port;
        const uint8_t ids[] = {1, 2};
        // No replies are queued, so success shows that a sync write does not wait for answers.
        CHECK(dxl_sync_write(*c.link, port, ids, c.addr, c.data).ok());
        CHECK_EQ(port.written, c.packet);
    }
}

TEST(dxl_sync_write_checks_its_shape_before_the_port) {
    struct Case {
        ByteList ids;
        PerIdBytes data;
        ErrorKind kind;
    };
    // The first three cases pair different numbers of ids and entries, including no ids with one
    // entry. The last two have one entry whose length differs from the others.
    const Case cases[] = {
        {{1, 2}, per_id({{0x10, 0x00}}), ErrorKind::SyncLengthMismatch},
        {{1}, per_id({{0x10, 0x00}, {0x20, 0x00}}), ErrorKind::SyncLengthMismatch},
        {{}, per_id({{0x10, 0x00}}), ErrorKind::SyncLengthMismatch},
        {{1, 2}, per_id({{0x10, 0x00}, {0x20}}), ErrorKind::SyncEntryLengthMismatch},
        {{1, 2, 3}, per_id({{0x10}, {0x20}, {0x30, 0x00}}), ErrorKind::SyncEntryLengthMismatch},
    };
    for (const DxlLink* link : {&kV1, &kV2}) {
        for (const Case& c : cases) {
            FakePort port;
            auto written = dxl_sync_write(*link, port, c.ids, 30, c.data);
            CHECK(!written.ok());
            if (!written) {
                CHECK(written.error().kind == c.kind);
                CHECK(written.error().error_class() == ErrorClass::InvalidArgument);
            }
            CHECK_EQ(port.waiting_calls, 0);
            CHECK(port.written.empty());
        }
    }
}

// No ids and no entries make a valid, empty sync write that sends nothing.
TEST(dxl_sync_write_of_nothing_succeeds_without_the_port) {
    for (const DxlLink* link : {&kV1, &kV2}) {
        FakePort port;
        CHECK(dxl_sync_write(*link, port, {}, 30, PerIdBytes{}).ok());
        CHECK_EQ(port.waiting_calls, 0);
        CHECK(port.written.empty());
    }
}

TEST(dxl_ping_and_reboot_are_true_only_on_a_valid_reply) {
    struct Reply {
        const char* what;
        ByteList v1;
        ByteList v2;
        bool answered;
    };
    // Only the first reply is valid. Silence, a bad checksum, a reply from servo 2 and all-zero
    // bytes must each give ok(false), not an error.
    const Reply replies[] = {
        {"valid", {0xFF, 0xFF, 0x01, 0x02, 0x00, 0xFC},
         {0xFF, 0xFF, 0xFD, 0x00, 0x01, 0x04, 0x00, 0x55, 0x00, 0xA1, 0x0C}, true},
        {"silence", {}, {}, false},
        {"bad checksum", {0xFF, 0xFF, 0x01, 0x02, 0x00, 0x00},
         {0xFF, 0xFF, 0xFD, 0x00, 0x01, 0x04, 0x00, 0x55, 0x00, 0xA1, 0x0D}, false},
        {"another servo", {0xFF, 0xFF, 0x02, 0x02, 0x00, 0xFB},
         {0xFF, 0xFF, 0xFD, 0x00, 0x02, 0x04, 0x00, 0x55, 0x00, 0x29, 0x0C}, false},
        {"garbage", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, false},
    };
    struct Operation {
        const char* name;
        Result<bool> (*run)(const DxlLink&, BusPort&, uint8_t);
        ByteList v1_packet;
        ByteList v2_packet;
    };
    // V1 packets carry the inverted sum: ping is ~(01+02+01) = 0xFB and reboot is ~(01+02+08) =
    // 0xF4.
    const Operation operations[] = {
        {"ping", dxl_ping, {0xFF, 0xFF, 0x01, 0x02, 0x01, 0xFB},
         {0xFF, 0xFF, 0xFD, 0x00, 0x01, 0x03, 0x00, 0x01, 0x19, 0x4E}},
        {"reboot", dxl_reboot, {0xFF, 0xFF, 0x01, 0x02, 0x08, 0xF4},
         {0xFF, 0xFF, 0xFD, 0x00, 0x01, 0x03, 0x00, 0x08, 0x2F, 0x4E}},
    };
    for (const Operation& op : operations) {
        for (const Reply& reply : replies) {
            for (const DxlLink* link : {&kV1, &kV2}) {
                bool v1 = link->version == DxlVersion::V1;
                FakePort port;
                reply_with(port, v1 ? reply.v1 : reply.v2);
                Result<bool> answered = false;
                (void)captured_stdout([&] { answered = op.run(*link, port, 1); });
                CHECK_EQ(port.written, v1 ? op.v1_packet : op.v2_packet);
                if (!answered.ok() || answered.value() != reply.answered)
                    std::fprintf(stderr, "  case: %s, Protocol %d, %s\n", op.name, v1 ? 1 : 2, reply.what);
                CHECK(answered.ok());
                if (answered) CHECK_EQ(answered.value(), reply.answered);
                // Any reply that does not count as an answer leaves late replies expected for the
                // next send.
                CHECK_EQ(port.late_replies_expected, !reply.answered);
            }
        }
    }
}

// Runs `check` on ping and on reboot, in both protocol versions.
template <class Check>
void for_ping_and_reboot(Check check) {
    // Both operations share one signature, so they fit in one initializer list.
    for (auto run : {dxl_ping, dxl_reboot})
        for (const DxlLink* link : {&kV1, &kV2}) check(run, *link);
}

// A write that fails, or chatter that keeps the bus busy so nothing is ever written, makes both
// calls fail with Timeout error rather than return false.
TEST(dxl_ping_and_reboot_fail_only_when_sending_fails) {
    for_ping_and_reboot([](auto run, const DxlLink& link) {
        FakePort broken;
        broken.fail_writes = true;
        auto answered = run(link, broken, 1);
        CHECK_EQ(outcome_of(answered), std::string("Timeout error"));

        FakePort chatty;
        chatty.on_bytes_waiting = [](FakePort& p) { p.queue({0x55}); };
        answered = run(link, chatty, 1);
        CHECK_EQ(outcome_of(answered), std::string("Timeout error"));
        CHECK(chatty.written.empty());
    });
}

// An interrupted read surfaces as an Interrupted error instead of false, and still leaves late
// replies expected.
TEST(dxl_ping_and_reboot_end_when_a_signal_handler_ends_the_wait) {
    for_ping_and_reboot([](auto run, const DxlLink& link) {
        FakePort port;
        port.interrupt_reads = true;
        auto answered = run(link, port, 1);
        CHECK(!answered.ok());
        if (!answered) CHECK(answered.error().kind == ErrorKind::Interrupted);
        CHECK(port.late_replies_expected);
    });
}

TEST(v2_factory_reset_picks_the_option_byte) {
    struct Case {
        bool conserve_id_only;
        bool conserve_id_and_baudrate;
        ByteList packet;
    };
    // conserve_id_and_baudrate gives option byte 0x02 whatever conserve_id_only says.
    // conserve_id_only alone gives 0x01, and neither gives 0xFF. The length 0x0004 counts the
    // instruction, the option byte and the CRC.
    const Case cases[] = {
        {true, true, {0xFF, 0xFF, 0xFD, 0x00, 0x01, 0x04, 0x00, 0x06, 0x02, 0xAB, 0xE6}},
        {false, true, {0xFF, 0xFF, 0xFD, 0x00, 0x01, 0x04, 0x00, 0x06, 0x02, 0xAB, 0xE6}},
        {true, false, {0xFF, 0xFF, 0xFD, 0x00, 0x01, 0x04, 0x00, 0x06, 0x01, 0xA1, 0xE6}},
        {false, false, {0xFF, 0xFF, 0xFD, 0x00, 0x01, 0x04, 0x00, 0x06, 0xFF, 0xA6, 0x64}},
    };
    for (const Case& c : cases) {
        FakePort port;
        reply_with(port, {0xFF, 0xFF, 0xFD, 0x00, 0x01, 0x04, 0x00, 0x55, 0x00, 0xA1, 0x0C});
        CHECK(dxl_factory_reset(kV2, port, 1, c.conserve_id_only, c.conserve_id_and_baudrate).ok());
        CHECK_EQ(port.written, c.packet);
    }
}

// Protocol 1 has no option byte. Only the false, false pair sends the bare 0x06 instruction, with
// checksum ~(01+02+06) = 0xF6. Any conserving request is Unsupported before the port is used.
TEST(v1_factory_reset_can_only_reset_everything) {
    FakePort port;
    reply_with(port, {0xFF, 0xFF, 0x01, 0x02, 0x00, 0xFC});
    CHECK(dxl_factory_reset(kV1, port, 1, false, false).ok());
    CHECK_EQ(port.written, (ByteList{0xFF, 0xFF, 0x01, 0x02, 0x06, 0xF6}));

    const bool pairs[][2] = {{true, false}, {false, true}, {true, true}};
    for (const auto& pair : pairs) {
        FakePort untouched;
        auto reset = dxl_factory_reset(kV1, untouched, 1, pair[0], pair[1]);
        CHECK_EQ(outcome_of(reset), std::string("Operation not supported"));
        CHECK_EQ(untouched.waiting_calls, 0);
        CHECK(untouched.written.empty());
    }
}

// The pause each timed case is checked against when c.pauses is true.
constexpr milliseconds kPostDelay{100};

TEST(post_delay_follows_every_read_and_only_successful_writes) {
    const ByteList v1_ack = {0xFF, 0xFF, 0x01, 0x02, 0x00, 0xFC};
    const ByteList v2_ack = {0xFF, 0xFF, 0xFD, 0x00, 0x01, 0x04, 0x00, 0x55, 0x00, 0xA1, 0x0C};
    const ByteList v1_reply = {0xFF, 0xFF, 0x01, 0x03, 0x00, 0x20, 0xDB};
    const ByteList v2_reply = {0xFF, 0xFF, 0xFD, 0x00, 0x01, 0x05, 0x00, 0x55, 0x00, 0x20, 0x90, 0xA1};
    const uint8_t data[] = {0x01};
    const uint8_t one_id[] = {1};
    PerIdBytes one_byte = per_id({{0x01}});
    using Run = std::function<std::string(const DxlLink&, FakePort&)>;
    const Run read = [](const DxlLink& link, FakePort& port) { return outcome_of(dxl_read(link, port, 1, 43, 1)); };
    const Run write = [&](const DxlLink& link, FakePort& port) {
        return outcome_of(dxl_write(link, port, 1, 64, data));
    };
    struct Case {
        const char* what;
        DxlVersion version;
        Run run;
        ByteList reply;
        bool fail_writes;
        const char* outcome;
        bool pauses;
    };
    // Reads pause whether they succeed, time out or cannot be sent. Writes pause only when
    // acknowledged. Sync read, sync write, ping, reboot and factory reset never pause, even when
    // they succeed.
    const Case cases[] = {
        {"v1 read", DxlVersion::V1, read, v1_reply, false, "ok", true},
        {"v2 read", DxlVersion::V2, read, v2_reply, false, "ok", true},
        {"read without a reply", DxlVersion::V2, read, {}, false, "Operation timed out", true},
        {"read that cannot be sent", DxlVersion::V1, read, {}, true, "Timeout error", true},
        {"v1 write", DxlVersion::V1, write, v1_ack, false, "ok", true},
        {"v2 write", DxlVersion::V2, write, v2_ack, false, "ok", true},
        {"write without a reply", DxlVersion::V2, write, {}, false, "Operation timed out", false},
        {"write that cannot be sent", DxlVersion::V1, write, {}, true, "Timeout error", false},
        {"sync read", DxlVersion::V2,
         [&](const DxlLink& link, FakePort& port) { return outcome_of(dxl_sync_read(link, port, one_id, 43, 1)); },
         v2_reply, false, "ok", false},
        {"sync write", DxlVersion::V2,
         [&](const DxlLink& link, FakePort& port) {
             return outcome_of(dxl_sync_write(link, port, one_id, 43, one_byte));
         },
         {}, false, "ok", false},
        {"ping", DxlVersion::V1,
         [](const DxlLink& link, FakePort& port) { return outcome_of(dxl_ping(link, port, 1)); }, v1_ack, false,
         "ok", false},
        {"reboot", DxlVersion::V2,
         [](const DxlLink& link, FakePort& port) { return outcome_of(dxl_reboot(link, port, 1)); }, v2_ack, false,
         "ok", false},
        {"factory reset", DxlVersion::V2,
         [](const DxlLink& link, FakePort& port) {
             return outcome_of(dxl_factory_reset(link, port, 1, false, false));
         },
         v2_ack, false, "ok", false},
    };
    for (const Case& c : cases) {
        // Every case uses the same delay, with the protocol version taken from the case.
        const DxlLink link{.post_delay = kPostDelay, .version = c.version};
        FakePort port;
        reply_with(port, c.reply);
        port.fail_writes = c.fail_writes;
        std::string outcome;
        // time_of measures the whole call, and check_pause compares it with kPostDelay according
        // to c.pauses, naming the case on failure.
        milliseconds took = time_of([&] { outcome = c.run(link, port); });
        if (outcome != c.outcome) std::fprintf(stderr, "  case: %s\n", c.what);
        CHECK_EQ(outcome, std::string(c.outcome));
        check_pause(took, kPostDelay, c.pauses, c.what);
    }
}
