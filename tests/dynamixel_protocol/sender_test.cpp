#include <string>
#include <vector>

#include "check.hpp"
#include "fake_port.hpp"
#include "motorbus/dynamixel_protocol/sender.hpp"

using namespace motorbus;
using motorbus::testing::FakePort;
using motorbus::testing::outcome_of;

namespace {

const v2::InstructionPacket kPingPacket{.id = 1, .kind = v2::InstructionKind::Ping, .params = {}};
const std::vector<uint8_t> kPing = {0xFF, 0xFF, 0xFD, 0x00, 0x01, 0x03, 0x00, 0x01, 0x19, 0x4E};

Status send_ping(FakePort& port) { return send_instruction_packet_v2(port, kPingPacket); }

}  // namespace

TEST(send_on_a_quiet_bus_asks_once_and_writes) {
    FakePort port;
    CHECK(send_ping(port).ok());
    CHECK_EQ(port.waiting_calls, 1);
    CHECK_EQ(port.written, kPing);
}

TEST(send_drains_stale_bytes_then_writes) {
    FakePort port;
    port.queue(std::vector<uint8_t>(10, 0xAA));
    CHECK(send_ping(port).ok());
    // Pass 1 sees 10, looks again and reads them; pass 2 sees a quiet bus.
    CHECK_EQ(port.waiting_calls, 3);
    CHECK(port.incoming.empty());
    CHECK_EQ(port.written, kPing);
}

TEST(send_reads_what_the_second_look_finds) {
    // Three more bytes arrive between the two looks of the first pass: all 13 are read at once.
    FakePort port;
    port.queue(std::vector<uint8_t>(10, 0xAA));
    port.on_bytes_waiting = [](FakePort& p) {
        if (p.waiting_calls == 2) p.queue({0x01, 0x02, 0x03});
    };
    CHECK(send_ping(port).ok());
    CHECK_EQ(port.waiting_calls, 3);
    CHECK_EQ(port.written, kPing);
}

TEST(send_gives_up_on_a_device_that_keeps_talking) {
    FakePort port;
    port.on_bytes_waiting = [](FakePort& p) { p.queue({0x55}); };
    auto sent = send_ping(port);
    CHECK_EQ(outcome_of(sent), std::string("Timeout error"));
    CHECK(port.written.empty());
    // Three passes of two looks, then a last look.
    CHECK_EQ(port.waiting_calls, 7);
}

TEST(send_writes_when_the_bus_falls_quiet_in_the_last_look) {
    // Chatter through all three passes, silence in the final look.
    FakePort port;
    port.on_bytes_waiting = [](FakePort& p) {
        if (p.waiting_calls <= 6) p.queue({0x55});
    };
    CHECK(send_ping(port).ok());
    CHECK_EQ(port.waiting_calls, 7);
    CHECK_EQ(port.written, kPing);
}

TEST(send_reports_a_failed_write_as_timeout) {
    FakePort port;
    port.fail_writes = true;
    auto sent = send_ping(port);
    CHECK_EQ(outcome_of(sent), std::string("Timeout error"));
}

TEST(send_passes_up_a_failing_bytes_waiting_unchanged) {
    // The first look of pass 1, its second look, and the last look after three passes of chatter.
    for (int failing_call : {1, 2, 7}) {
        FakePort port;
        port.on_bytes_waiting = [](FakePort& p) { p.queue({0x55}); };
        port.failing_waiting_call = failing_call;
        auto sent = send_ping(port);
        CHECK_EQ(outcome_of(sent), std::string("No such device or address"));
        CHECK_EQ(port.waiting_calls, failing_call);
        CHECK(port.written.empty());
    }
}

TEST(send_passes_up_a_failed_drain_read_unchanged) {
    FakePort port;
    port.queue(std::vector<uint8_t>(10, 0xAA));
    port.fail_reads = true;
    auto sent = send_ping(port);
    CHECK_EQ(outcome_of(sent), std::string("Input/output error"));
    CHECK(port.written.empty());
}

TEST(send_first_waits_out_late_replies_then_drains_and_writes) {
    FakePort port;
    port.late_replies_expected = true;
    port.queue(std::vector<uint8_t>(3, 0xAA));
    CHECK(send_ping(port).ok());
    CHECK_EQ(port.late_reply_waits, 1);
    CHECK(!port.late_replies_expected);
    CHECK(port.incoming.empty());
    CHECK_EQ(port.written, kPing);

    // After a send that needed no waiting, the next one does not wait either.
    port.written.clear();
    CHECK(send_ping(port).ok());
    CHECK_EQ(port.late_reply_waits, 1);
}

TEST(send_gives_up_while_late_replies_keep_coming) {
    FakePort port;
    port.late_replies_expected = true;
    port.late_replies_keep_coming = true;
    auto sent = send_ping(port);
    CHECK_EQ(outcome_of(sent), std::string("Timeout error"));
    CHECK_EQ(port.waiting_calls, 0);
    CHECK(port.written.empty());
    // The next send waits again.
    CHECK(port.late_replies_expected);
}

TEST(send_passes_up_a_write_a_signal_handler_ended) {
    FakePort port;
    port.interrupt_writes = true;
    auto sent = send_ping(port);
    CHECK(!sent.ok());
    if (!sent) CHECK(sent.error().kind == ErrorKind::Interrupted);
}
