// The Feetech bus operations: the Protocol 1.0 frame and instructions, with
// Feetech's own error bits. They never pause; the controllers take the link's
// pause themselves after single reads and writes.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "motorbus/dynamixel_protocol/packet.hpp"
#include "motorbus/register_values/per_id_bytes.hpp"
#include "motorbus/serial/bus_port.hpp"

namespace motorbus::feetech {

// Declared in the order of Protocol 1.0, whose byte table they share.
enum class InstructionKind : uint8_t { Ping, Read, Write, FactoryReset, Reboot, SyncWrite, SyncRead };

enum class StatusErrorKind : uint8_t { ErrorBit0, ErrorBit1, ErrorBit2, ErrorBit3, ErrorBit5 };

// Bits 4, 6 and 7 are not decoded.
inline constexpr ErrorBitTable<StatusErrorKind, 5> kErrorBitKinds = {{
    {0, StatusErrorKind::ErrorBit0},
    {1, StatusErrorKind::ErrorBit1},
    {2, StatusErrorKind::ErrorBit2},
    {3, StatusErrorKind::ErrorBit3},
    {5, StatusErrorKind::ErrorBit5},
}};
inline constexpr uint8_t kErrorBits = decoded_bits(kErrorBitKinds);

struct InstructionPacket {
    uint8_t id;
    InstructionKind kind;
    Bytes params;

    Result<Bytes> to_bytes() const;
};

}  // namespace motorbus::feetech

namespace motorbus {

// The Protocol 1.0 frame.
Result<Bytes> build_instruction_packet_feetech(const feetech::InstructionPacket& packet);
Result<StatusPacket> read_status_packet_feetech(BusPort& port, uint8_t id);
StatusErrorList<feetech::StatusErrorKind> error_bits_to_kinds_feetech(uint8_t error_byte);
Status send_instruction_packet_feetech(BusPort& port, const feetech::InstructionPacket& packet);

struct FeetechLink {
    // A pause after single reads and writes; no controller sets one.
    std::optional<std::chrono::nanoseconds> post_delay;
};

Result<Bytes> feetech_read(BusPort& port, uint8_t id, uint8_t addr, uint8_t length);
Status feetech_write(BusPort& port, uint8_t id, uint8_t addr, std::span<const uint8_t> data);
Result<PerIdBytes> feetech_sync_read(BusPort& port, std::span<const uint8_t> ids, uint8_t addr, uint8_t length);
Status feetech_sync_write(BusPort& port, std::span<const uint8_t> ids, uint8_t addr, const PerIdBytes& data);
Result<bool> feetech_ping(BusPort& port, uint8_t id);
Result<bool> feetech_reboot(BusPort& port, uint8_t id);
Status feetech_factory_reset(BusPort& port, uint8_t id);
Status feetech_write_with_post_delay(const FeetechLink& link, BusPort& port, uint8_t id, uint8_t addr,
                                     std::span<const uint8_t> data);

}  // namespace motorbus
