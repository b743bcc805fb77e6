/*
 * Encodes and decodes the Protocol 1.0 frame. encode_frame builds the markers, id, length,
 * instruction, parameters and checksum. read_frame reads the four-byte header and then as many
 * bytes as the length byte announces. It checks markers, size, checksum and id, then keeps only
 * the decoded error bits and the parameters. The functions at the end bind these to the Protocol
 * 1.0 instruction and error tables.
 */
#include "motorbus/dynamixel_protocol/v1.hpp"

#include <unistd.h>

#include <string>

namespace motorbus::v1 {

namespace {

constexpr size_t kHeaderSize = 4;  // FF FF, id, length
// FF FF, id, length, error and checksum, with no parameters.
constexpr size_t kMinPacketSize = 6;

// Prints every received byte in decimal, along with the checksum the packet carried and the one
// computed.
void report_checksum_mismatch(std::span<const uint8_t> packet, uint8_t computed) {
    std::string line = "read crc: " + std::to_string(packet.back()) + ", computed crc: " + std::to_string(computed) +
                       " data: [";
    for (size_t i = 0; i < packet.size(); ++i) {
        if (i > 0) line += ", ";
        line += std::to_string(packet[i]);
    }
    line += "]\n";
    // The process's own standard output, whatever Python has made of sys.stdout.
    (void)::write(STDOUT_FILENO, line.data(), line.size());
}

}  // namespace

// Sums in an unsigned int, then inverts and keeps the low byte: for id 1, length 2 and instruction
// 1 the sum is 4 and the checksum 0xFB.
uint8_t checksum(std::span<const uint8_t> id_to_last_param) {
    unsigned sum = 0;
    for (uint8_t byte : id_to_last_param) sum += byte;
    return static_cast<uint8_t>(~sum);
}

Result<Bytes> encode_frame(uint8_t id, uint8_t instruction, std::span<const uint8_t> params) {
    if (params.size() > kMaxParams) return packet_too_long(params.size(), kMaxParams);
    // The length byte counts the instruction and the checksum on top of the parameters; kMaxParams
    // keeps it within one byte.
    Bytes packet{0xFF, 0xFF, id, static_cast<uint8_t>(params.size() + 2), instruction};
    packet.append(params);
    packet.push_back(checksum(packet.span().subspan(2)));
    return packet;
}

Result<StatusPacket> read_frame(BusPort& port, uint8_t id, uint8_t decoded_error_bits) {
    Bytes packet(kHeaderSize);
    if (auto read = port.read_exactly(packet.span()); !read) return read.error();
    if (packet[0] != 0xFF || packet[1] != 0xFF) return bus_error(BusErrorKind::ParsingError);
    uint8_t length = packet[3];
    // A length of 0 or 1 yields fewer than six bytes and is refused only after those bytes are
    // read.
    packet.resize(kHeaderSize + length);
    if (auto read = port.read_exactly(packet.span().subspan(kHeaderSize)); !read) return read.error();
    if (packet.size() < kMinPacketSize) return bus_error(BusErrorKind::ParsingError);

    // Runs from the id to the last parameter, skipping the two markers and leaving out the
    // checksum byte.
    auto body = packet.span().subspan(2, packet.size() - 3);
    uint8_t computed = checksum(body);
    if (computed != packet[packet.size() - 1]) {
        report_checksum_mismatch(packet.span(), computed);
        return bus_error(BusErrorKind::ChecksumError);
    }
    // A reply from another id counts as a parsing error, and is checked only once the checksum
    // holds.
    if (packet[2] != id) return bus_error(BusErrorKind::ParsingError);

    StatusPacket status{.id = id, .error_bits = static_cast<uint8_t>(packet[4] & decoded_error_bits), .params = {}};
    // Parameters lie between the error byte at index 4 and the checksum: six framing bytes in all.
    status.params.append(packet.span().subspan(5, packet.size() - 6));
    return status;
}

Result<Bytes> InstructionPacket::to_bytes() const { return build_instruction_packet_v1(*this); }

}  // namespace motorbus::v1

namespace motorbus {

Result<Bytes> build_instruction_packet_v1(const v1::InstructionPacket& packet) {
    return v1::encode_frame(packet.id, instruction_byte(v1::kInstructionBytes, packet.kind), packet.params.span());
}

Result<StatusPacket> read_status_packet_v1(BusPort& port, uint8_t id) {
    return v1::read_frame(port, id, v1::kErrorBits);
}

StatusErrorList<v1::StatusErrorKind> error_bits_to_kinds_v1(uint8_t error_byte) {
    return error_kinds_of(error_byte, v1::kErrorBitKinds);
}

}  // namespace motorbus
