#include <vector>

#include "check.hpp"
#include "fake_port.hpp"
#include "motorbus/dynamixel_protocol/sender.hpp"

using namespace motorbus;
using motorbus::testing::FakePort;

namespace {

const std::vector<uint8_t> kPing = {0xFF, 0xFF, 0xFD, 0x00, 0x01, 0x03, 0x00, 0x01, 0x19, 0x4E};

}  // namespace

TEST(send_on_a_quiet_bus_asks_once_and_writes) {
    FakePort port;
    CHECK(send_packet(port, kPing).ok());
    CHECK_EQ(port.waiting_calls, 1);
    CHECK_EQ(port.written, kPing);
}

TEST(send_drains_stale_bytes_then_writes) {
    FakePort port;
    port.queue(std::vector<uint8_t>(10, 0xAA));
    CHECK(send_packet(port, kPing).ok());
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
    CHECK(send_packet(port, kPing).ok());
    CHECK_EQ(port.waiting_calls, 3);
    CHECK_EQ(port.written, kPing);
}

TEST(send_gives_up_on_a_device_that_keeps_talking) {
    FakePort port;
    port.on_bytes_waiting = [](FakePort& p) { p.queue({0x55}); };
    auto sent = send_packet(port, kPing);
    CHECK(!sent.ok());
    if (!sent) CHECK(sent.error().kind == ErrorKind::TimeoutError);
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
    CHECK(send_packet(port, kPing).ok());
    CHECK_EQ(port.waiting_calls, 7);
    CHECK_EQ(port.written, kPing);
}

TEST(send_reports_a_failed_write_as_timeout) {
    FakePort port;
    port.fail_writes = true;
    auto sent = send_packet(port, kPing);
    CHECK(!sent.ok());
    if (!sent) CHECK(sent.error().kind == ErrorKind::TimeoutError);
}
