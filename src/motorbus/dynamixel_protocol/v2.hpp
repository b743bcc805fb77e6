// The Protocol 2.0 frame: FF FF FD 00, id, u16 length, instruction,
// parameters with byte stuffing, CRC-16 (polynomial 0x8005).
#pragma once

#include <cstdint>
#include <span>

#include "motorbus/dynamixel_protocol/packet.hpp"
#include "motorbus/serial/bus_port.hpp"

namespace motorbus::v2 {

// The u16 length field counts the (stuffed) parameters plus three.
inline constexpr size_t kMaxParams = 65532;
// Protocol 2.0 decodes error bits 1 to 6.
inline constexpr uint8_t kErrorBits = 0x7E;

uint16_t crc16(std::span<const uint8_t> bytes, uint16_t crc = 0);

// Inserts FD after every FF FF FD, so that no header appears inside a packet.
void append_stuffed(Bytes& out, std::span<const uint8_t> params);
// Removes the FD that follows every FF FF FD.
Bytes unstuffed(std::span<const uint8_t> stuffed);

Result<Bytes> encode(uint8_t id, Instruction instruction, std::span<const uint8_t> params);

Result<StatusPacket> read_status(BusPort& port, uint8_t id);

}  // namespace motorbus::v2
