// Conversions between physical units and raw register values. Each formula is
// computed in doubles in exactly the order written, then reaches the register's
// integer type by saturating truncation toward zero.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "motorbus/error.hpp"

namespace motorbus {

inline constexpr double kPi = 3.141592653589793;
inline constexpr double kTwoPi = 6.283185307179586;
inline constexpr double kFiveSixthsPi = 2.6179938779914944;  // half of 300 degrees
inline constexpr double kFiveThirdsPi = 5.235987755982989;   // 300 degrees
inline constexpr double kScsSpeedStep = 0.0051132692929521375;

// NaN gives 0; values beyond T's range give its bounds.
template <class T>
T saturate(double x) {
    using Limits = std::numeric_limits<T>;
    if (std::isnan(x)) return 0;
    if (x <= static_cast<double>(Limits::min())) return Limits::min();
    if (x >= static_cast<double>(Limits::max())) return Limits::max();
    return static_cast<T>(x);
}

inline uint16_t byte_swap(uint16_t value) { return static_cast<uint16_t>((value << 8) | (value >> 8)); }

// 4096 steps per turn, 0 radians at step 2048; T is the register's signed width.
template <class T>
T encode_position_4096(double radians) {
    return saturate<T>(((radians + kPi) * 4096.0) / kTwoPi);
}

inline double decode_position_4096(int64_t raw) {
    return ((static_cast<double>(raw) * kTwoPi) * 0.000244140625) + (-kPi);
}

// 1024 steps over 300 degrees, 0 radians at step 512.
inline uint16_t encode_position_ax(double radians) {
    return saturate<uint16_t>(((radians + kFiveSixthsPi) * 1024.0) / kFiveThirdsPi);
}

inline double decode_position_ax(uint16_t raw) {
    return ((static_cast<double>(raw) * kFiveThirdsPi) * 0.0009765625) + (-kFiveSixthsPi);
}

// 1024 steps over 300 degrees, 0 radians at step 511, stored big-endian.
inline uint16_t encode_position_scs(double radians) {
    return byte_swap(static_cast<uint16_t>(saturate<int16_t>(((radians * 1024.0) / kFiveThirdsPi) + 511.0)));
}

// 13-bit sign-magnitude: magnitude bits 0 to 10, the sign in bit 11, magnitude bit 11 in bit 12.
inline Result<uint16_t> encode_offset_sign_magnitude(int64_t value) {
    if (value < -4095 || value > 4095) return conversion_range("offset", value, -4095, 4095);
    auto magnitude = static_cast<uint16_t>(value < 0 ? -value : value);
    if (value >= 0) return static_cast<uint16_t>(magnitude < 0x800 ? magnitude : magnitude + 0x800);
    return static_cast<uint16_t>(magnitude < 0x800 ? magnitude | 0x800 : magnitude + 0x1000);
}

// Read back: bit 11 is the sign below 0x2000; above, the value has no sign bit at all.
inline int32_t decode_offset_sign_magnitude(uint16_t raw) {
    if (raw < 0x0800) return raw;
    if (raw < 0x1000) return -(raw - 0x0800);
    if (raw < 0x1800) return raw - 0x0800;
    if (raw < 0x2000) return -(raw - 0x1000);
    return raw & 0x0FFF;
}

// A magnitude in the bits below `SignBit`, negative when that bit is set.
template <int SignBit>
int32_t decode_sign_magnitude(uint16_t raw) {
    int32_t magnitude = raw & ((1 << SignBit) - 1);
    return (raw >> SignBit) & 1 ? -magnitude : magnitude;
}

inline uint16_t decode_low_12_bits(uint16_t raw) { return raw & 0x0FFF; }

// 4095 steps per 2 pi rad/s, the sign in bit 15.
inline Result<uint16_t> encode_signed_speed(double radians_per_second) {
    double steps = (std::fabs(radians_per_second) * 4095.0) / kTwoPi;
    if (!std::isfinite(steps) || steps > 32767.0)
        return conversion_range("goal_speed", saturate<int64_t>(steps), -32767, 32767);
    uint16_t magnitude = saturate<uint16_t>(steps);
    return radians_per_second < 0 ? static_cast<uint16_t>(magnitude | 0x8000) : magnitude;
}

inline double decode_signed_speed(uint16_t raw) {
    double magnitude = static_cast<double>(raw & 0x7FFF);
    return ((raw & 0x8000 ? -magnitude : magnitude) * kTwoPi) / 4095.0;
}

// (5 pi / 3) / 1024 rad/s per step, no sign, stored big-endian.
inline uint16_t encode_speed_scs(double radians_per_second) {
    return byte_swap(saturate<uint16_t>(radians_per_second / kScsSpeedStep));
}

// Tenths of a percent, whole percents only, stored big-endian.
inline uint16_t encode_torque_limit_scs(double percent) {
    double clamped = std::isnan(percent) ? percent : std::fmin(std::fmax(percent, 0.0), 100.0);
    return byte_swap(static_cast<uint16_t>(saturate<uint16_t>(clamped) * 10));
}

// The SCS0009 decodings take a register as it arrived, low byte first, and
// read it high byte first.
inline double decode_position_scs(uint16_t stored) {
    int steps = (byte_swap(stored) & 0x03FF) - 511;
    return (static_cast<double>(steps) * kFiveThirdsPi) * 0.0009765625;
}

// Negative above 0x8000; the magnitude is the low 10 bits.
inline double decode_speed_scs(uint16_t stored) {
    uint16_t value = byte_swap(stored);
    double magnitude = static_cast<double>(value & 0x03FF);
    return value > 0x8000 ? magnitude * -kScsSpeedStep : magnitude * kScsSpeedStep;
}

// Negative above 1024; the magnitude is the low 10 bits.
inline int32_t decode_load_scs(uint16_t stored) {
    uint16_t value = byte_swap(stored);
    int32_t magnitude = value & 0x03FF;
    return value > 1024 ? -magnitude : magnitude;
}

inline double decode_torque_limit_scs(uint16_t stored) { return static_cast<double>(byte_swap(stored)) * 0.1; }

inline uint8_t encode_bool(bool value) { return value ? 1 : 0; }
inline bool decode_bool(uint8_t raw) { return raw != 0; }

}  // namespace motorbus
