/*
 * Encodes and decodes the Protocol 2.0 frame. Outgoing parameters are byte-stuffed through
 * HeaderRun so that FF FF FD never appears inside. The length is patched in once the stuffed size
 * is known, and a table-driven CRC-16 closes the packet. Reading mirrors this: it checks header,
 * announced length, CRC, id and the status instruction, then unstuffs the error byte and the
 * parameters together. Both directions rely on the same HeaderRun matching, so a change to it
 * changes the wire format both ways.
 */
#include "motorbus/dynamixel_protocol/v2.hpp"

#include <array>

#include "motorbus/register_values/little_endian.hpp"

namespace motorbus::v2 {

namespace {

constexpr size_t kHeaderSize = 7;  // FF FF FD 00, id, u16 length
// Header, instruction and CRC only. The error byte is not counted here, so a missing error byte is
// caught after unstuffing.
constexpr size_t kMinPacketSize = 10;
constexpr uint8_t kStatusInstruction = 0x55;

// Each entry is the MSB-first remainder of one byte shifted in at the top. For i = 1, the eighth
// shift carries out of bit 15 and xors 0x8005, which leaves 0x8005 after truncation.
constexpr std::array<uint16_t, 256> make_crc_table() {
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i << 8;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1;
        table[i] = static_cast<uint16_t>(crc);
    }
    return table;
}
constexpr auto kCrcTable = make_crc_table();
// Pins a few entries, so a change to the generator fails to compile.
static_assert(kCrcTable[1] == 0x8005 && kCrcTable[2] == 0x800F && kCrcTable[3] == 0x000A);

// Tracks how much of FF FF FD the last bytes have matched.
class HeaderRun {
public:
    // Feeds one byte; true when it completes FF FF FD.
    bool completed_by(uint8_t byte) {
        if (byte == 0xFF) {
            // A run of any length of FF counts as two, so FF FF FF FD still completes a header.
            matched_ = matched_ >= 1 ? 2 : 1;
        } else if (byte == 0xFD && matched_ == 2) {
            matched_ = 0;
            return true;
        } else {
            matched_ = 0;
        }
        return false;
    }

private:
    int matched_ = 0;
};

}  // namespace

uint16_t crc16(std::span<const uint8_t> bytes, uint16_t crc) {
    // The top byte of the running CRC, xored with the input byte, picks the entry that is xored
    // into the CRC shifted left by eight.
    for (uint8_t byte : bytes) crc = static_cast<uint16_t>((crc << 8) ^ kCrcTable[((crc >> 8) ^ byte) & 0xFF]);
    return crc;
}

void append_stuffed(Bytes& out, std::span<const uint8_t> params) {
    HeaderRun run;
    for (uint8_t byte : params) {
        out.push_back(byte);
        // The inserted FD is not fed to the run, just as unstuffed skips it without feeding it.
        // For example, FF FF FD 01 becomes FF FF FD FD 01.
        if (run.completed_by(byte)) out.push_back(0xFD);
    }
}

Bytes unstuffed(std::span<const uint8_t> stuffed) {
    Bytes out;
    out.reserve(stuffed.size());
    HeaderRun run;
    for (size_t i = 0; i < stuffed.size(); ++i) {
        out.push_back(stuffed[i]);
        // Only an FD that directly follows a completed header is dropped; a header at the very end
        // is kept as is.
        if (run.completed_by(stuffed[i]) && i + 1 < stuffed.size() && stuffed[i + 1] == 0xFD) ++i;
    }
    return out;
}

Result<Bytes> InstructionPacket::to_bytes() const { return build_instruction_packet_v2(*this); }

}  // namespace motorbus::v2

namespace motorbus {

using v2::kHeaderSize;
using v2::kMaxParams;
using v2::kMinPacketSize;
using v2::kStatusInstruction;

Result<Bytes> build_instruction_packet_v2(const v2::InstructionPacket& instruction) {
    uint8_t kind = instruction_byte(v2::kInstructionBytes, instruction.kind);
    // Bytes 5 and 6 hold the length and are filled in once the stuffed size is known.
    Bytes packet{0xFF, 0xFF, 0xFD, 0x00, instruction.id, 0, 0, kind};
    v2::append_stuffed(packet, instruction.params.span());
    size_t stuffed_params = packet.size() - 8;
    // The limit applies after stuffing, so inserted FD bytes count against it.
    if (stuffed_params > kMaxParams) return packet_too_long(stuffed_params, kMaxParams);
    // Adds the instruction byte and two CRC bytes: a ping with no parameters gives 03 00.
    auto length = to_le_bytes(static_cast<uint16_t>(stuffed_params + 3));
    packet[5] = length[0];
    packet[6] = length[1];
    // The CRC runs from the first FF through the last parameter and is appended low byte first.
    packet.append(to_le_bytes(v2::crc16(packet.span())));
    return packet;
}

Result<StatusPacket> read_status_packet_v2(BusPort& port, uint8_t id) {
    Bytes packet(kHeaderSize);
    if (auto read = port.read_exactly(packet.span()); !read) return read.error();
    if (packet[0] != 0xFF || packet[1] != 0xFF || packet[2] != 0xFD || packet[3] != 0x00)
        return bus_error(BusErrorKind::ParsingError);
    // The length counts everything after the header: instruction, error byte, stuffed parameters
    // and CRC.
    uint16_t length = from_le_bytes<uint16_t>(packet.span().subspan(5, 2));
    packet.resize(kHeaderSize + length);
    if (auto read = port.read_exactly(packet.span().subspan(kHeaderSize)); !read) return read.error();
    if (packet.size() < kMinPacketSize) return bus_error(BusErrorKind::ParsingError);

    size_t crc_at = packet.size() - 2;
    if (v2::crc16(packet.span().first(crc_at)) != from_le_bytes<uint16_t>(packet.span().subspan(crc_at)))
        return bus_error(BusErrorKind::ChecksumError);
    // A wrong id carries both values, whereas Protocol 1.0 reports it as a parsing error.
    if (packet[4] != id) return incorrect_id(packet[4], id);
    if (packet[7] != kStatusInstruction) return bus_error(BusErrorKind::ParsingError);

    // The error byte and the parameters were stuffed as one run.
    Bytes body = v2::unstuffed(packet.span().subspan(8, crc_at - 8));
    // A packet of exactly ten bytes reaches this point with no error byte.
    if (body.empty()) return bus_error(BusErrorKind::ParsingError);
    // Bits 0 and 7 of the error byte are dropped.
    StatusPacket status{.id = id, .error_bits = static_cast<uint8_t>(body[0] & v2::kErrorBits), .params = {}};
    status.params.append(body.span().subspan(1));
    return status;
}

StatusErrorList<v2::StatusErrorKind> error_bits_to_kinds_v2(uint8_t error_byte) {
    return error_kinds_of(error_byte, v2::kErrorBitKinds);
}

}  // namespace motorbus
