#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

namespace motorbus {

template <class T>
using ByteArrayOf = std::array<uint8_t, sizeof(T)>;

// Values pass bit for bit: floats keep their exact pattern, NaN payloads included.
template <class T>
ByteArrayOf<T> to_le_bytes(T value) {
    static_assert(std::is_trivially_copyable_v<T>);
    static_assert(std::endian::native == std::endian::little);
    ByteArrayOf<T> bytes;
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

template <class T>
T from_le_bytes(std::span<const uint8_t> bytes) {
    static_assert(std::endian::native == std::endian::little);
    T value;
    std::memcpy(&value, bytes.data(), sizeof(T));
    return value;
}

}  // namespace motorbus
