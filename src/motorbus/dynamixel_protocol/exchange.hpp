// The bus operations, written once over a frame: Protocol 1.0, Protocol 2.0
// and Feetech differ only in how they frame a packet and how wide the
// address and length fields are.
#pragma once

#include <span>

#include "motorbus/dynamixel_protocol/packet.hpp"
#include "motorbus/dynamixel_protocol/sender.hpp"
#include "motorbus/register_values/little_endian.hpp"
#include "motorbus/register_values/per_id_bytes.hpp"

namespace motorbus {

// Limits that are checked before the port is touched.
Status check_sync_lengths(size_t ids, size_t values, const char* what);
Status check_sync_write_shape(std::span<const uint8_t> ids, const PerIdBytes& data);

template <class Frame>
struct Exchange {
    static Result<StatusPacket> transact(BusPort& port, uint8_t id, Instruction instruction,
                                         std::span<const uint8_t> params) {
        auto packet = Frame::encode(id, instruction, params);
        if (!packet) return packet.error();
        if (auto sent = send_packet(port, packet.value().span()); !sent) return sent.error();
        return Frame::read_status(port, id);
    }

    // The reply's parameters, however many it carries: the caller checks the width.
    static Result<Bytes> read(BusPort& port, uint8_t id, uint8_t addr, uint8_t length) {
        Bytes params;
        Frame::put_field(params, addr);
        Frame::put_field(params, length);
        auto status = transact(port, id, Instruction::Read, params.span());
        if (!status) return status.error();
        return std::move(status.value().params);
    }

    static Status write(BusPort& port, uint8_t id, uint8_t addr, std::span<const uint8_t> data) {
        Bytes params;
        Frame::put_field(params, addr);
        params.append(data);
        auto status = transact(port, id, Instruction::Write, params.span());
        if (!status) return status.error();
        return {};
    }

    // One broadcast, then one reply per id in order; the first bad reply fails the call.
    static Result<PerIdBytes> sync_read(BusPort& port, std::span<const uint8_t> ids, uint8_t addr, uint8_t length) {
        Bytes params;
        Frame::put_field(params, addr);
        Frame::put_field(params, length);
        params.append(ids);
        auto packet = Frame::encode(kBroadcastId, Instruction::SyncRead, params.span());
        if (!packet) return packet.error();
        if (auto sent = send_packet(port, packet.value().span()); !sent) return sent.error();
        PerIdBytes replies;
        for (uint8_t id : ids) {
            auto status = Frame::read_status(port, id);
            if (!status) return status.error();
            replies.add(status.value().params.span());
        }
        return replies;
    }

    // One broadcast, no reply. Nothing to send is not an error.
    static Status sync_write(BusPort& port, std::span<const uint8_t> ids, uint8_t addr, const PerIdBytes& data) {
        if (auto shape = check_sync_write_shape(ids, data); !shape) return shape;
        if (ids.empty()) return {};
        Bytes params;
        Frame::put_field(params, addr);
        Frame::put_field(params, static_cast<uint16_t>(data[0].size()));
        for (size_t i = 0; i < ids.size(); ++i) {
            params.push_back(ids[i]);
            params.append(data[i]);
        }
        auto packet = Frame::encode(kBroadcastId, Instruction::SyncWrite, params.span());
        if (!packet) return packet.error();
        return send_packet(port, packet.value().span());
    }

    // True when a valid reply came back; only a failure to send is an error.
    static Result<bool> answers(BusPort& port, uint8_t id, Instruction instruction) {
        auto packet = Frame::encode(id, instruction, {});
        if (!packet) return packet.error();
        if (auto sent = send_packet(port, packet.value().span()); !sent) return sent.error();
        return Frame::read_status(port, id).ok();
    }

    static Status command(BusPort& port, uint8_t id, Instruction instruction, std::span<const uint8_t> params) {
        auto status = transact(port, id, instruction, params);
        if (!status) return status.error();
        return {};
    }
};

}  // namespace motorbus
