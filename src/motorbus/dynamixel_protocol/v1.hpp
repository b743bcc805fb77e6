// The Protocol 1.0 frame, which the Feetech family uses too:
// FF FF, id, length, instruction or error, parameters, inverted-sum checksum.
#pragma once

#include <cstdint>
#include <span>

#include "motorbus/dynamixel_protocol/packet.hpp"
#include "motorbus/serial/bus_port.hpp"

namespace motorbus::v1 {

enum class InstructionKind : uint8_t { Ping, Read, Write, FactoryReset, Reboot, SyncWrite, SyncRead };

// Also the Feetech table: that family declares its kinds in the same order.
inline constexpr InstructionByteTable kInstructionBytes = {0x01, 0x02, 0x03, 0x06, 0x08, 0x83, 0x82, 0x00};

// Bit 0 flags an input voltage error, then angle limit, overheating, range,
// checksum, overload and, in bit 6, instruction errors.
enum class StatusErrorKind : uint8_t { ErrorBit6, ErrorBit5, ErrorBit4, ErrorBit3, ErrorBit2, ErrorBit1, ErrorBit0 };

inline constexpr ErrorBitTable<StatusErrorKind, 7> kErrorBitKinds = {{
    {0, StatusErrorKind::ErrorBit0},
    {1, StatusErrorKind::ErrorBit1},
    {2, StatusErrorKind::ErrorBit2},
    {3, StatusErrorKind::ErrorBit3},
    {4, StatusErrorKind::ErrorBit4},
    {5, StatusErrorKind::ErrorBit5},
    {6, StatusErrorKind::ErrorBit6},
}};
inline constexpr uint8_t kErrorBits = decoded_bits(kErrorBitKinds);

struct InstructionPacket {
    uint8_t id;
    InstructionKind kind;
    Bytes params;

    Result<Bytes> to_bytes() const;
};

// The length byte counts the parameters plus two.
inline constexpr size_t kMaxParams = 253;

uint8_t checksum(std::span<const uint8_t> id_to_last_param);

// The frame alone, shared with the Feetech family: the instruction as its
// wire byte, and the error bits the family decodes.
Result<Bytes> encode_frame(uint8_t id, uint8_t instruction, std::span<const uint8_t> params);
// A checksum mismatch is also reported as one line on the process's standard output.
Result<StatusPacket> read_frame(BusPort& port, uint8_t id, uint8_t decoded_error_bits);

}  // namespace motorbus::v1

namespace motorbus {

Result<Bytes> build_instruction_packet_v1(const v1::InstructionPacket& packet);
Result<StatusPacket> read_status_packet_v1(BusPort& port, uint8_t id);
StatusErrorList<v1::StatusErrorKind> error_bits_to_kinds_v1(uint8_t error_byte);

}  // namespace motorbus
