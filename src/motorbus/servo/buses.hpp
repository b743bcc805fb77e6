// What a controller holds behind its mutex: a port and the link of its
// protocol family, with one interface for the controller template to call.
#pragma once

#include <memory>
#include <thread>

#include "motorbus/dynamixel_protocol/operations.hpp"
#include "motorbus/feetech_protocol/feetech.hpp"

namespace motorbus {

// Dynamixel state: each method hands the link and the port to the dxl_ function of the same name,
// so the link's protocol version, which create sets from the model's family, reaches every
// exchange. port must be set before any call, as each one dereferences it.
struct DxlControllerState {
    DxlLink link;
    std::unique_ptr<BusPort> port;

    Result<Bytes> read(uint8_t id, uint8_t addr, uint8_t length) { return dxl_read(link, *port, id, addr, length); }
    Status write(uint8_t id, uint8_t addr, std::span<const uint8_t> data) {
        return dxl_write(link, *port, id, addr, data);
    }
    Result<PerIdBytes> sync_read(std::span<const uint8_t> ids, uint8_t addr, uint8_t length) {
        return dxl_sync_read(link, *port, ids, addr, length);
    }
    Status sync_write(std::span<const uint8_t> ids, uint8_t addr, const PerIdBytes& data) {
        return dxl_sync_write(link, *port, ids, addr, data);
    }
    Result<bool> ping(uint8_t id) { return dxl_ping(link, *port, id); }
    Result<bool> reboot(uint8_t id) { return dxl_reboot(link, *port, id); }
    Status factory_reset(uint8_t id, bool conserve_id_only, bool conserve_id_and_baudrate) {
        return dxl_factory_reset(link, *port, id, conserve_id_only, conserve_id_and_baudrate);
    }
};

// Feetech state: only read and write involve the link, for its optional post_delay; the sync
// calls, ping, reboot and reset pass the port alone.
struct FeetechControllerState {
    FeetechLink link;
    std::unique_ptr<BusPort> port;

    Result<Bytes> read(uint8_t id, uint8_t addr, uint8_t length) {
        auto reply = feetech_read(*port, id, addr, length);
        // The delay follows the exchange whether it succeeded or failed, and the reply is handed
        // back only after it.
        if (link.post_delay) std::this_thread::sleep_for(*link.post_delay);
        return reply;
    }
    Status write(uint8_t id, uint8_t addr, std::span<const uint8_t> data) {
        return feetech_write_with_post_delay(link, *port, id, addr, data);
    }
    Result<PerIdBytes> sync_read(std::span<const uint8_t> ids, uint8_t addr, uint8_t length) {
        return feetech_sync_read(*port, ids, addr, length);
    }
    Status sync_write(std::span<const uint8_t> ids, uint8_t addr, const PerIdBytes& data) {
        return feetech_sync_write(*port, ids, addr, data);
    }
    Result<bool> ping(uint8_t id) { return feetech_ping(*port, id); }
    Result<bool> reboot(uint8_t id) { return feetech_reboot(*port, id); }
    // The Feetech reset has no options: it can only reset everything.
    Status factory_reset(uint8_t id, bool conserve_id_only, bool conserve_id_and_baudrate) {
        // Either option set fails before anything is sent. The controller's factory_reset defaults
        // both to true, so on this family a call must pass both as False to reach the reset.
        if (conserve_id_only || conserve_id_and_baudrate) return bus_error(BusErrorKind::Unsupported);
        return feetech_factory_reset(*port, id);
    }
};

}  // namespace motorbus
