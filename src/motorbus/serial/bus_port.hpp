// The three things the bus protocol layer asks of a port.
#pragma once

#include <cstdint>
#include <span>

#include "motorbus/error.hpp"

namespace motorbus {

class BusPort {
public:
    virtual ~BusPort() = default;
    // Received bytes waiting to be read.
    virtual Result<uint32_t> bytes_waiting() = 0;
    // Fills `buffer` or fails; each wait for the next bytes is bounded by the port's timeout.
    virtual Status read_exactly(std::span<uint8_t> buffer) = 0;
    virtual Status write_fully(std::span<const uint8_t> bytes) = 0;
};

}  // namespace motorbus
