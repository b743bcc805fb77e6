// The Protocol 2.0 frame: FF FF FD 00, id, u16 length, instruction,
// parameters with byte stuffing, CRC-16 (polynomial 0x8005).
#pragma once

#include <cstdint>
#include <span>

#include "motorbus/dynamixel_protocol/packet.hpp"
#include "motorbus/serial/bus_port.hpp"

namespace motorbus::v2 {

enum class InstructionKind : uint8_t { Ping, Read, Write, FactoryReset, Reboot, SyncRead, SyncWrite };

inline constexpr InstructionByteTable kInstructionBytes = {0x01, 0x02, 0x03, 0x06, 0x08, 0x82, 0x83, 0x00};

enum class StatusErrorKind : uint8_t { ErrorBit6, ErrorBit5, ErrorBit4, ErrorBit3, ErrorBit2, ErrorBit1 };

// Bits 0 and 7 are not decoded.
inline constexpr ErrorBitTable<StatusErrorKind, 6> kErrorBitKinds = {{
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

// The u16 length field counts the (stuffed) parameters plus three.
inline constexpr size_t kMaxParams = 65532;

uint16_t crc16(std::span<const uint8_t> bytes, uint16_t crc = 0);

// Inserts FD after every FF FF FD, so that no header appears inside a packet.
void append_stuffed(Bytes& out, std::span<const uint8_t> params);
// Removes the FD that follows every FF FF FD.
Bytes unstuffed(std::span<const uint8_t> stuffed);

}  // namespace motorbus::v2

namespace motorbus {

Result<Bytes> build_instruction_packet_v2(const v2::InstructionPacket& packet);
Result<StatusPacket> read_status_packet_v2(BusPort& port, uint8_t id);
StatusErrorList<v2::StatusErrorKind> error_bits_to_kinds_v2(uint8_t error_byte);

}  // namespace motorbus
