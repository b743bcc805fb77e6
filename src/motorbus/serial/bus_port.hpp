// What the bus protocol layer asks of a port.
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

    // Called when an exchange gave up before it had read every reply to its
    // request: the rest may still be on its way.
    virtual void expect_late_replies() = 0;
    // Before the next request: if late replies are expected, drops whatever
    // arrives until they can no longer come and the line has fallen quiet. A
    // line that will not fall quiet fails with PortTimedOut. Free otherwise.
    virtual Status let_late_replies_pass() = 0;
};

}  // namespace motorbus
