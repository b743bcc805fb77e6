#pragma once

#include <span>

#include "motorbus/serial/bus_port.hpp"

namespace motorbus {

// Drains stale input, then writes one encoded instruction packet.
Status send_packet(BusPort& port, std::span<const uint8_t> packet);

}  // namespace motorbus
