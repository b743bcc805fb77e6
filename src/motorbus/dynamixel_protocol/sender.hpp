#pragma once

#include <span>

#include "motorbus/dynamixel_protocol/v1.hpp"
#include "motorbus/dynamixel_protocol/v2.hpp"
#include "motorbus/serial/bus_port.hpp"

namespace motorbus {

// Drains stale input, then writes one encoded instruction packet.
Status drain_and_write(BusPort& port, std::span<const uint8_t> packet);

// Encodes before draining, so that a packet its frame cannot carry is refused
// before the port is touched.
template <class InstructionPacket>
Status send_encoded(BusPort& port, const InstructionPacket& packet) {
    auto bytes = packet.to_bytes();
    if (!bytes) return bytes.error();
    return drain_and_write(port, bytes.value().span());
}

Status send_instruction_packet_v1(BusPort& port, const v1::InstructionPacket& packet);
Status send_instruction_packet_v2(BusPort& port, const v2::InstructionPacket& packet);

}  // namespace motorbus
