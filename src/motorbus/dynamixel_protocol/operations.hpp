// The seven Dynamixel bus operations; the link's version picks the frame.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "motorbus/register_values/per_id_bytes.hpp"
#include "motorbus/serial/bus_port.hpp"

namespace motorbus {

// The operations handle any value other than V2 as V1.
enum class DxlVersion : uint8_t { V1 = 0, V2 = 1 };

struct DxlLink {
    // A pause after single reads and writes; no controller sets one.
    std::optional<std::chrono::nanoseconds> post_delay;
    // A default-built link speaks Protocol 2.0 and never pauses.
    DxlVersion version = DxlVersion::V2;
};

// Returns the reply's parameters as received; the caller checks that there are `length` of them.
Result<Bytes> dxl_read(const DxlLink& link, BusPort& port, uint8_t id, uint8_t addr, uint8_t length);
Status dxl_write(const DxlLink& link, BusPort& port, uint8_t id, uint8_t addr, std::span<const uint8_t> data);
Result<PerIdBytes> dxl_sync_read(const DxlLink& link, BusPort& port, std::span<const uint8_t> ids, uint8_t addr,
                                 uint8_t length);
// Ids and data must match in count, and every entry must match in length. No ids is success with
// nothing sent.
Status dxl_sync_write(const DxlLink& link, BusPort& port, std::span<const uint8_t> ids, uint8_t addr,
                      const PerIdBytes& data);
// False means no valid reply came. Only a failure to send, or an interrupted wait, is an error.
Result<bool> dxl_ping(const DxlLink& link, BusPort& port, uint8_t id);
Result<bool> dxl_reboot(const DxlLink& link, BusPort& port, uint8_t id);
Status dxl_factory_reset(const DxlLink& link, BusPort& port, uint8_t id, bool conserve_id_only,
                         bool conserve_id_and_baudrate);

}  // namespace motorbus
