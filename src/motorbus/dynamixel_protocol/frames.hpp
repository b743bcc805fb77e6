// The frames the bus operations are written over.
#pragma once

#include "motorbus/dynamixel_protocol/sender.hpp"
#include "motorbus/dynamixel_protocol/v1.hpp"
#include "motorbus/dynamixel_protocol/v2.hpp"
#include "motorbus/register_values/little_endian.hpp"

namespace motorbus {

struct V1Frame {
    using InstructionKind = v1::InstructionKind;
    using InstructionPacket = v1::InstructionPacket;

    // Address and length travel as one byte each.
    static void put_field(Bytes& params, uint16_t value) { params.push_back(static_cast<uint8_t>(value)); }
    static Status send(BusPort& port, const InstructionPacket& packet) {
        return send_instruction_packet_v1(port, packet);
    }
    static Result<StatusPacket> read_status(BusPort& port, uint8_t id) { return read_status_packet_v1(port, id); }
};

struct V2Frame {
    using InstructionKind = v2::InstructionKind;
    using InstructionPacket = v2::InstructionPacket;

    // Address and length travel as u16, low byte first.
    static void put_field(Bytes& params, uint16_t value) { params.append(to_le_bytes(value)); }
    static Status send(BusPort& port, const InstructionPacket& packet) {
        return send_instruction_packet_v2(port, packet);
    }
    static Result<StatusPacket> read_status(BusPort& port, uint8_t id) { return read_status_packet_v2(port, id); }
};

}  // namespace motorbus
