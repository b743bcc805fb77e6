#include "motorbus/feetech_protocol/feetech.hpp"

#include <thread>

#include "motorbus/dynamixel_protocol/exchange.hpp"
#include "motorbus/dynamixel_protocol/frames.hpp"

namespace motorbus {

namespace {

// Feetech decodes error bits 0, 1, 2, 3 and 5.
constexpr uint8_t kFeetechErrorBits = 0x2F;

// The Protocol 1.0 frame, read with Feetech's error bits.
struct FeetechFrame : V1Frame {
    static Result<StatusPacket> read_status(BusPort& port, uint8_t id) {
        return v1::read_status(port, id, kFeetechErrorBits);
    }
};

using Feetech = Exchange<FeetechFrame>;

}  // namespace

Result<Bytes> feetech_read(BusPort& port, uint8_t id, uint8_t addr, uint8_t length) {
    return Feetech::read(port, id, addr, length);
}

Status feetech_write(BusPort& port, uint8_t id, uint8_t addr, std::span<const uint8_t> data) {
    return Feetech::write(port, id, addr, data);
}

Result<PerIdBytes> feetech_sync_read(BusPort& port, std::span<const uint8_t> ids, uint8_t addr, uint8_t length) {
    return Feetech::sync_read(port, ids, addr, length);
}

Status feetech_sync_write(BusPort& port, std::span<const uint8_t> ids, uint8_t addr, const PerIdBytes& data) {
    return Feetech::sync_write(port, ids, addr, data);
}

Result<bool> feetech_ping(BusPort& port, uint8_t id) { return Feetech::answers(port, id, Instruction::Ping); }

Result<bool> feetech_reboot(BusPort& port, uint8_t id) { return Feetech::answers(port, id, Instruction::Reboot); }

Status feetech_factory_reset(BusPort& port, uint8_t id) {
    return Feetech::command(port, id, Instruction::FactoryReset, {});
}

Status feetech_write_with_post_delay(const FeetechLink& link, BusPort& port, uint8_t id, uint8_t addr,
                                     std::span<const uint8_t> data) {
    auto written = feetech_write(port, id, addr, data);
    if (written && link.post_delay) std::this_thread::sleep_for(*link.post_delay);
    return written;
}

}  // namespace motorbus
