/*
 * Each operation takes the Protocol 1.0 or 2.0 frame from the link and runs the matching Exchange
 * operation on the port. Single reads and writes then apply the link's optional pause. Factory
 * reset maps its two keep flags onto the option byte that only Protocol 2.0 carries, and Protocol
 * 1.0 refuses the flags before the port is used.
 */
#include "motorbus/dynamixel_protocol/operations.hpp"

#include <thread>

#include "motorbus/dynamixel_protocol/exchange.hpp"
#include "motorbus/dynamixel_protocol/frames.hpp"

namespace motorbus {

namespace {

// Any version other than V2 takes the Protocol 1.0 frame. The generic lambda is called with two
// different Exchange types, so both calls must yield the same type for the return type to be
// deduced.
template <class Operation>
auto on_frame(const DxlLink& link, Operation&& operation) {
    if (link.version == DxlVersion::V2) return operation(Exchange<V2Frame>{});
    return operation(Exchange<V1Frame>{});
}

void pause_after(const DxlLink& link) {
    if (link.post_delay) std::this_thread::sleep_for(*link.post_delay);
}

// The keep-id-and-baudrate flag wins when both flags are set, and neither flag gives 0xFF.
uint8_t factory_reset_option(bool conserve_id_only, bool conserve_id_and_baudrate) {
    if (conserve_id_and_baudrate) return 0x02;
    if (conserve_id_only) return 0x01;
    return 0xFF;
}

}  // namespace

Result<Bytes> dxl_read(const DxlLink& link, BusPort& port, uint8_t id, uint8_t addr, uint8_t length) {
    auto reply = on_frame(link, [&](auto exchange) { return exchange.read(port, id, addr, length); });
    // Pauses whether or not the read succeeded, then returns the reply untouched.
    pause_after(link);
    return reply;
}

Status dxl_write(const DxlLink& link, BusPort& port, uint8_t id, uint8_t addr, std::span<const uint8_t> data) {
    auto written = on_frame(link, [&](auto exchange) { return exchange.write(port, id, addr, data); });
    // Unlike a read, a failed write skips the pause.
    if (written) pause_after(link);
    return written;
}

// The sync operations, ping and reboot never pause, whatever the link holds.
Result<PerIdBytes> dxl_sync_read(const DxlLink& link, BusPort& port, std::span<const uint8_t> ids, uint8_t addr,
                                 uint8_t length) {
    return on_frame(link, [&](auto exchange) { return exchange.sync_read(port, ids, addr, length); });
}

Status dxl_sync_write(const DxlLink& link, BusPort& port, std::span<const uint8_t> ids, uint8_t addr,
                      const PerIdBytes& data) {
    return on_frame(link, [&](auto exchange) { return exchange.sync_write(port, ids, addr, data); });
}

Result<bool> dxl_ping(const DxlLink& link, BusPort& port, uint8_t id) {
    return on_frame(link, [&](auto exchange) { return exchange.ping(port, id); });
}

Result<bool> dxl_reboot(const DxlLink& link, BusPort& port, uint8_t id) {
    return on_frame(link, [&](auto exchange) { return exchange.reboot(port, id); });
}

Status dxl_factory_reset(const DxlLink& link, BusPort& port, uint8_t id, bool conserve_id_only,
                         bool conserve_id_and_baudrate) {
    if (link.version == DxlVersion::V2) {
        uint8_t option = factory_reset_option(conserve_id_only, conserve_id_and_baudrate);
        return Exchange<V2Frame>::factory_reset(port, id, std::span(&option, 1));
    }
    // Protocol 1.0 has no option byte: it can only reset everything.
    if (conserve_id_only || conserve_id_and_baudrate) return bus_error(BusErrorKind::Unsupported);
    return Exchange<V1Frame>::factory_reset(port, id, {});
}

}  // namespace motorbus
