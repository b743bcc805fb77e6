// The bus operations, written once over a frame: Protocol 1.0, Protocol 2.0
// and Feetech differ only in how they frame a packet and how wide the
// address and length fields are.
#pragma once

#include <span>
#include <utility>

#include "motorbus/dynamixel_protocol/packet.hpp"
#include "motorbus/register_values/little_endian.hpp"
#include "motorbus/register_values/per_id_bytes.hpp"
#include "motorbus/serial/bus_port.hpp"

namespace motorbus {

// Limits that are checked before the port is touched.
Status check_sync_lengths(size_t ids, size_t values, const char* what);
Status check_sync_write_shape(std::span<const uint8_t> ids, const PerIdBytes& data);

template <class Frame>
struct Exchange {
    using Kind = typename Frame::InstructionKind;
    using Packet = typename Frame::InstructionPacket;

    static Result<StatusPacket> transact(BusPort& port, const Packet& packet) {
        if (auto sent = Frame::send(port, packet); !sent) return sent.error();
        return read_reply(port, packet.id);
    }

    // The reply's parameters, however many it carries: the caller checks the width.
    static Result<Bytes> read(BusPort& port, uint8_t id, uint8_t addr, uint8_t length) {
        Packet packet{.id = id, .kind = Kind::Read, .params = {}};
        Frame::put_field(packet.params, addr);
        Frame::put_field(packet.params, length);
        auto status = transact(port, packet);
        if (!status) return status.error();
        return std::move(status.value().params);
    }

    static Status write(BusPort& port, uint8_t id, uint8_t addr, std::span<const uint8_t> data) {
        Packet packet{.id = id, .kind = Kind::Write, .params = {}};
        Frame::put_field(packet.params, addr);
        packet.params.append(data);
        return command(port, packet);
    }

    // One broadcast, then one reply per id in order; the first bad reply fails the call.
    static Result<PerIdBytes> sync_read(BusPort& port, std::span<const uint8_t> ids, uint8_t addr, uint8_t length) {
        Packet packet{.id = kBroadcastId, .kind = Kind::SyncRead, .params = {}};
        Frame::put_field(packet.params, addr);
        Frame::put_field(packet.params, length);
        packet.params.append(ids);
        if (auto sent = Frame::send(port, packet); !sent) return sent.error();
        PerIdBytes replies;
        for (uint8_t id : ids) {
            auto status = read_reply(port, id);
            if (!status) return status.error();
            replies.add(status.value().params.span());
        }
        return replies;
    }

    // One broadcast, no reply. Nothing to send is not an error.
    static Status sync_write(BusPort& port, std::span<const uint8_t> ids, uint8_t addr, const PerIdBytes& data) {
        if (auto shape = check_sync_write_shape(ids, data); !shape) return shape;
        if (ids.empty()) return {};
        Packet packet{.id = kBroadcastId, .kind = Kind::SyncWrite, .params = {}};
        Frame::put_field(packet.params, addr);
        Frame::put_field(packet.params, static_cast<uint16_t>(data[0].size()));
        for (size_t i = 0; i < ids.size(); ++i) {
            packet.params.push_back(ids[i]);
            packet.params.append(data[i]);
        }
        return Frame::send(port, packet);
    }

    static Result<bool> ping(BusPort& port, uint8_t id) {
        return answers(port, {.id = id, .kind = Kind::Ping, .params = {}});
    }
    static Result<bool> reboot(BusPort& port, uint8_t id) {
        return answers(port, {.id = id, .kind = Kind::Reboot, .params = {}});
    }

    static Status factory_reset(BusPort& port, uint8_t id, std::span<const uint8_t> options) {
        Packet packet{.id = id, .kind = Kind::FactoryReset, .params = {}};
        packet.params.append(options);
        return command(port, packet);
    }

private:
    // A reply that was refused, cut short or not yet come, and the replies of
    // the servos after it, may still arrive: the next request waits them out.
    static Result<StatusPacket> read_reply(BusPort& port, uint8_t id) {
        auto status = Frame::read_status(port, id);
        if (!status) port.expect_late_replies();
        return status;
    }

    // True when a valid reply came back; only a failure to send, or a signal
    // handler that ends the wait, is an error.
    static Result<bool> answers(BusPort& port, const Packet& packet) {
        if (auto sent = Frame::send(port, packet); !sent) return sent.error();
        auto status = read_reply(port, packet.id);
        if (!status && status.error().kind == ErrorKind::Interrupted) return status.error();
        return status.ok();
    }

    // Sends and checks the reply, whose parameters are of no use.
    static Status command(BusPort& port, const Packet& packet) {
        auto status = transact(port, packet);
        if (!status) return status.error();
        return {};
    }
};

}  // namespace motorbus
