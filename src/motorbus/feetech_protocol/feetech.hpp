// The Feetech bus operations: the Protocol 1.0 frame and instructions, with
// Feetech's own error bits. They never pause; the controllers take the link's
// pause themselves after single reads and writes.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "motorbus/register_values/per_id_bytes.hpp"
#include "motorbus/serial/bus_port.hpp"

namespace motorbus {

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
