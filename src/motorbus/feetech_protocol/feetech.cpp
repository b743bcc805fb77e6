/*
 * Carries out the Feetech bus operations by reusing the Dynamixel Protocol 1.0 frame code, with
 * Feetech's instruction kinds mapped through the Protocol 1.0 byte table and Feetech's own
 * error-bit mask. The free functions build, send and read single frames. FeetechFrame bundles them
 * with the Protocol 1.0 field encoding into a frame policy for the generic Exchange template. The
 * public read, write, sync, ping, reboot and reset calls then just forward to that Exchange
 * instance. Only feetech_write_with_post_delay ever pauses, and only after a successful write.
 */
#include "motorbus/feetech_protocol/feetech.hpp"

#include <thread>

#include "motorbus/dynamixel_protocol/exchange.hpp"
#include "motorbus/dynamixel_protocol/frames.hpp"

namespace motorbus {

Result<Bytes> feetech::InstructionPacket::to_bytes() const { return build_instruction_packet_feetech(*this); }

Result<Bytes> build_instruction_packet_feetech(const feetech::InstructionPacket& packet) {
    // The instruction kind is turned into its wire byte through the Protocol 1.0 table, which
    // works because the kinds are declared in that table's order.
    return v1::encode_frame(packet.id, instruction_byte(v1::kInstructionBytes, packet.kind), packet.params.span());
}

Result<StatusPacket> read_status_packet_feetech(BusPort& port, uint8_t id) {
    // Passes the mask of the bits Feetech decodes, bits 0 to 3 and 5, in place of the Dynamixel
    // mask.
    return v1::read_frame(port, id, feetech::kErrorBits);
}

StatusErrorList<feetech::StatusErrorKind> error_bits_to_kinds_feetech(uint8_t error_byte) {
    return error_kinds_of(error_byte, feetech::kErrorBitKinds);
}

Status send_instruction_packet_feetech(BusPort& port, const feetech::InstructionPacket& packet) {
    return send_encoded(port, packet);
}

namespace {

struct FeetechFrame {
    using InstructionKind = feetech::InstructionKind;
    using InstructionPacket = feetech::InstructionPacket;

    // Fields are encoded exactly as in the Protocol 1.0 frame, so Exchange lays out addresses and
    // lengths the same way for both families.
    static void put_field(Bytes& params, uint16_t value) { V1Frame::put_field(params, value); }
    static Status send(BusPort& port, const InstructionPacket& packet) {
        return send_instruction_packet_feetech(port, packet);
    }
    static Result<StatusPacket> read_status(BusPort& port, uint8_t id) {
        return read_status_packet_feetech(port, id);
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

Result<bool> feetech_ping(BusPort& port, uint8_t id) { return Feetech::ping(port, id); }

Result<bool> feetech_reboot(BusPort& port, uint8_t id) { return Feetech::reboot(port, id); }

Status feetech_factory_reset(BusPort& port, uint8_t id) { return Feetech::factory_reset(port, id, {}); }

Status feetech_write_with_post_delay(const FeetechLink& link, BusPort& port, uint8_t id, uint8_t addr,
                                     std::span<const uint8_t> data) {
    auto written = feetech_write(port, id, addr, data);
    // The pause happens only when the write succeeded and the link sets a delay; the write's own
    // result is returned either way.
    if (written && link.post_delay) std::this_thread::sleep_for(*link.post_delay);
    return written;
}

}  // namespace motorbus
