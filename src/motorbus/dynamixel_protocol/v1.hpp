// The Protocol 1.0 frame, which the Feetech family uses too:
// FF FF, id, length, instruction or error, parameters, inverted-sum checksum.
#pragma once

#include <cstdint>
#include <span>

#include "motorbus/dynamixel_protocol/packet.hpp"
#include "motorbus/serial/bus_port.hpp"

namespace motorbus::v1 {

// The length byte counts the parameters plus two.
inline constexpr size_t kMaxParams = 253;
// Protocol 1.0 decodes error bits 0 to 6.
inline constexpr uint8_t kErrorBits = 0x7F;

uint8_t checksum(std::span<const uint8_t> id_to_last_param);

Result<Bytes> encode(uint8_t id, Instruction instruction, std::span<const uint8_t> params);

// Reads one status packet for `id`. A checksum mismatch is also reported as one
// line on the process's standard output.
Result<StatusPacket> read_status(BusPort& port, uint8_t id, uint8_t error_bits_decoded = kErrorBits);

}  // namespace motorbus::v1
