#include "motorbus/dynamixel_protocol/sender.hpp"

#include <chrono>
#include <thread>

#include "motorbus/small_vector.hpp"

namespace motorbus {

namespace {

constexpr int kDrainPasses = 3;
constexpr auto kDrainPause = std::chrono::milliseconds(5);

// Stale input (the tail of a refused reply, an echo, noise) would be taken for
// the reply to the next instruction. A device that keeps talking is given three
// short chances to fall quiet; after that nothing is sent.
Status drain_stale_input(BusPort& port) {
    for (int pass = 0; pass < kDrainPasses; ++pass) {
        auto waiting = port.bytes_waiting();
        if (!waiting) return waiting.error();
        if (waiting.value() == 0) return {};
        auto still_waiting = port.bytes_waiting();
        if (!still_waiting) return still_waiting.error();
        if (still_waiting.value() != 0) {
            Bytes scratch(still_waiting.value());
            if (auto read = port.read_exactly(scratch.span()); !read) return read;
        }
        std::this_thread::sleep_for(kDrainPause);
    }
    auto waiting = port.bytes_waiting();
    if (!waiting) return waiting.error();
    if (waiting.value() != 0) return bus_error(BusErrorKind::TimeoutError);
    return {};
}

// Replies to an earlier request that arrive after this one went out would be
// taken for its reply: a line that will not fall quiet is not written to.
Status let_late_replies_pass(BusPort& port) {
    auto settled = port.let_late_replies_pass();
    if (!settled && settled.error().kind == ErrorKind::PortTimedOut) return bus_error(BusErrorKind::TimeoutError);
    return settled;
}

}  // namespace

Status drain_and_write(BusPort& port, std::span<const uint8_t> packet) {
    if (auto settled = let_late_replies_pass(port); !settled) return settled;
    if (auto drained = drain_stale_input(port); !drained) return drained;
    auto written = port.write_fully(packet);
    if (written || written.error().kind == ErrorKind::Interrupted) return written;
    // The port's own reason is dropped: to the caller the servo was not reached in time.
    return bus_error(BusErrorKind::TimeoutError);
}

Status send_instruction_packet_v1(BusPort& port, const v1::InstructionPacket& packet) {
    return send_encoded(port, packet);
}

Status send_instruction_packet_v2(BusPort& port, const v2::InstructionPacket& packet) {
    return send_encoded(port, packet);
}

}  // namespace motorbus
