// The frames the bus operations are written over.
#pragma once

#include "motorbus/dynamixel_protocol/v1.hpp"
#include "motorbus/dynamixel_protocol/v2.hpp"
#include "motorbus/register_values/little_endian.hpp"

namespace motorbus {

struct V1Frame {
    // Address and length travel as one byte each.
    static void put_field(Bytes& params, uint16_t value) { params.push_back(static_cast<uint8_t>(value)); }
    static Result<Bytes> encode(uint8_t id, Instruction instruction, std::span<const uint8_t> params) {
        return v1::encode(id, instruction, params);
    }
    static Result<StatusPacket> read_status(BusPort& port, uint8_t id) { return v1::read_status(port, id); }
};

struct V2Frame {
    // Address and length travel as u16, low byte first.
    static void put_field(Bytes& params, uint16_t value) { params.append(to_le_bytes(value)); }
    static Result<Bytes> encode(uint8_t id, Instruction instruction, std::span<const uint8_t> params) {
        return v2::encode(id, instruction, params);
    }
    static Result<StatusPacket> read_status(BusPort& port, uint8_t id) { return v2::read_status(port, id); }
};

}  // namespace motorbus
