// What passes through every bus exchange, in all three protocol families.
#pragma once

#include <cstdint>

#include "motorbus/small_vector.hpp"

namespace motorbus {

enum class Instruction : uint8_t {
    Ping = 0x01,
    Read = 0x02,
    Write = 0x03,
    FactoryReset = 0x06,
    Reboot = 0x08,
    SyncRead = 0x82,
    SyncWrite = 0x83,
};

inline constexpr uint8_t kBroadcastId = 0xFE;

// One servo's reply. The error bits are decoded by the family's mask and kept,
// though nothing reports them: a servo's alarm never fails a call.
struct StatusPacket {
    uint8_t id = 0;
    uint8_t error_bits = 0;
    Bytes params;
};

}  // namespace motorbus
