// What passes through every bus exchange, in all three protocol families.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "motorbus/error.hpp"
#include "motorbus/small_vector.hpp"

namespace motorbus {

inline constexpr uint8_t kBroadcastId = 0xFE;

// One servo's reply. `error_bits` keeps only the bits that the family decodes;
// its `error_bits_to_kinds_*` lists them on demand, so that reading a reply
// never allocates. Nothing reports them: a servo's alarm never fails a call.
struct StatusPacket {
    uint8_t id = 0;
    uint8_t error_bits = 0;
    Bytes params;
};

// The status error kinds of one error byte, in ascending bit order.
template <class Kind>
using StatusErrorList = SmallVector<Kind, 8>;

// Which bit of the error byte stands for which kind, in ascending bit order.
template <class Kind, size_t N>
using ErrorBitTable = std::array<std::pair<uint8_t, Kind>, N>;

template <class Kind, size_t N>
constexpr uint8_t decoded_bits(const ErrorBitTable<Kind, N>& table) {
    uint8_t mask = 0;
    for (const auto& [bit, kind] : table) mask = static_cast<uint8_t>(mask | (1u << bit));
    return mask;
}

template <class Kind, size_t N>
StatusErrorList<Kind> error_kinds_of(uint8_t error_byte, const ErrorBitTable<Kind, N>& table) {
    StatusErrorList<Kind> kinds;
    for (const auto& [bit, kind] : table) {
        if (error_byte & (1u << bit)) kinds.push_back(kind);
    }
    return kinds;
}

// Looks up an instruction's wire byte by the position of its kind in the
// family's enumeration; the last entry is reached by no kind.
using InstructionByteTable = std::array<uint8_t, 8>;

template <class Kind>
constexpr uint8_t instruction_byte(const InstructionByteTable& table, Kind kind) {
    return table[static_cast<size_t>(kind)];
}

}  // namespace motorbus
