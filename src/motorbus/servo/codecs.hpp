// Between the value a Python caller gives or gets and the raw register value,
// per raw type and conversion.
#pragma once

#include <cstdint>

#include "motorbus/error.hpp"
#include "motorbus/register_values/composite_values.hpp"
#include "motorbus/register_values/conversions.hpp"
#include "motorbus/servo/register.hpp"

namespace motorbus {

// A float that has been checked to be finite: a NaN or infinite position
// would otherwise drive a servo to an end of its travel.
struct FiniteDouble {
    double value;
};

template <RawType T>
struct RawValue;
template <>
struct RawValue<RawType::U8> {
    using type = uint8_t;
};
template <>
struct RawValue<RawType::U16> {
    using type = uint16_t;
};
template <>
struct RawValue<RawType::I16> {
    using type = int16_t;
};
template <>
struct RawValue<RawType::U32> {
    using type = uint32_t;
};
template <>
struct RawValue<RawType::I32> {
    using type = int32_t;
};
template <>
struct RawValue<RawType::F32> {
    using type = float;
};

// Input: what a write takes from Python; Output: what a read gives back.
template <RawType T, Conversion C>
struct Codec;

template <RawType T>
struct Codec<T, Conversion::None> {
    using Raw = typename RawValue<T>::type;
    using Input = Raw;
    using Output = Raw;
    static Result<Raw> encode(Input value) { return value; }
    static Output decode(Raw raw) { return raw; }
};

template <RawType T>
struct Codec<T, Conversion::Radians> {
    using Raw = typename RawValue<T>::type;
    using Input = FiniteDouble;
    using Output = double;
    static Result<Raw> encode(Input radians) { return encode_position_4096<Raw>(radians.value); }
    static Output decode(Raw raw) { return decode_position_4096(raw); }
};

template <>
struct Codec<RawType::U16, Conversion::RadiansAx> {
    using Raw = uint16_t;
    using Input = FiniteDouble;
    using Output = double;
    static Result<Raw> encode(Input radians) { return encode_position_ax(radians.value); }
    static Output decode(Raw raw) { return decode_position_ax(raw); }
};

template <>
struct Codec<RawType::U16, Conversion::OffsetSignMagnitude> {
    using Raw = uint16_t;
    using Input = int32_t;
    using Output = int32_t;
    static Result<Raw> encode(Input value) { return encode_offset_sign_magnitude(value); }
    static Output decode(Raw raw) { return decode_offset_sign_magnitude(raw); }
};

template <>
struct Codec<RawType::U16, Conversion::SignedSpeed> {
    using Raw = uint16_t;
    using Input = FiniteDouble;
    using Output = double;
    static Result<Raw> encode(Input speed) { return encode_signed_speed(speed.value); }
    static Output decode(Raw raw) { return decode_signed_speed(raw); }
};

// Registers that are only read need only a decoding.
template <>
struct Codec<RawType::U16, Conversion::Mask12> {
    using Raw = uint16_t;
    using Output = uint16_t;
    static Output decode(Raw raw) { return raw & 0x0FFF; }
};

template <>
struct Codec<RawType::U16, Conversion::SignMagnitude15> {
    using Raw = uint16_t;
    using Output = int32_t;
    static Output decode(Raw raw) { return decode_sign_magnitude(raw, 15); }
};

template <>
struct Codec<RawType::U16, Conversion::SignMagnitude10> {
    using Raw = uint16_t;
    using Output = int32_t;
    static Output decode(Raw raw) { return decode_sign_magnitude(raw, 10); }
};

template <>
struct Codec<RawType::I16, Conversion::RadiansScs> {
    using Raw = int16_t;
    using Input = FiniteDouble;
    using Output = double;
    static Result<Raw> encode(Input radians) { return static_cast<Raw>(encode_position_scs(radians.value)); }
    static Output decode(Raw raw) { return decode_position_scs(static_cast<uint16_t>(raw)); }
};

template <>
struct Codec<RawType::U16, Conversion::U16BigEndian> {
    using Raw = uint16_t;
    using Input = uint16_t;
    using Output = uint16_t;
    static Result<Raw> encode(Input value) { return byte_swap(value); }
    static Output decode(Raw raw) { return byte_swap(raw); }
};

template <>
struct Codec<RawType::U16, Conversion::TorquePercentScs> {
    using Raw = uint16_t;
    using Input = FiniteDouble;
    using Output = double;
    static Result<Raw> encode(Input percent) { return encode_torque_limit_scs(percent.value); }
    static Output decode(Raw raw) { return decode_torque_limit_scs(raw); }
};

template <>
struct Codec<RawType::U16, Conversion::SpeedScs> {
    using Raw = uint16_t;
    using Input = FiniteDouble;
    using Output = double;
    static Result<Raw> encode(Input speed) { return encode_speed_scs(speed.value); }
    static Output decode(Raw raw) { return decode_speed_scs(raw); }
};

template <>
struct Codec<RawType::U16, Conversion::LoadScs> {
    using Raw = uint16_t;
    using Output = int32_t;
    static Output decode(Raw raw) { return decode_load_scs(raw); }
};

template <RawType T>
struct Codec<T, Conversion::Bool> {
    using Raw = typename RawValue<T>::type;
    using Input = bool;
    using Output = bool;
    static Result<Raw> encode(Input value) { return encode_bool(value); }
    static Output decode(Raw raw) { return raw != 0; }
};

// ----- composite values -----------------------------------------------------

// PID gains pass through as they are.
template <size_t N>
struct PidCodec {
    using Raw = PidGains<N>;
    using Input = Raw;
    using Output = Raw;
    static Result<Raw> encode(Input value) { return value; }
    static Output decode(Raw raw) { return raw; }
};

// One element codec per field; none of them can fail.
template <class Element, const RecordLayout& L>
struct RecordCodec {
    using Raw = Record<typename Element::Raw, L>;
    using Input = Record<typename Element::Input, L>;
    using Output = Record<typename Element::Output, L>;
    static Result<Raw> encode(const Input& value) {
        Raw raw;
        for (size_t i = 0; i < L.count; ++i) raw.values[i] = Element::encode(value.values[i]).value();
        return raw;
    }
    static Output decode(const Raw& raw) {
        Output value;
        for (size_t i = 0; i < L.count; ++i) value.values[i] = Element::decode(raw.values[i]);
        return value;
    }
};

template <class Positions>
struct FullStateCodec {
    using Raw = FullState<typename Positions::Raw>;
    using Output = FullState<typename Positions::Output>;
    static Output decode(const Raw& raw) { return {Positions::decode(raw.position)}; }
};

using F32Codec = Codec<RawType::F32, Conversion::None>;
using I16Codec = Codec<RawType::I16, Conversion::None>;
using U8Codec = Codec<RawType::U8, Conversion::None>;
using BoolCodec = Codec<RawType::U8, Conversion::Bool>;

// clang-format off
template <> struct Codec<RawType::Pid3F32, Conversion::None> : PidCodec<12> {};
template <> struct Codec<RawType::Disk3F32, Conversion::None> : RecordCodec<F32Codec, kDisks> {};
template <> struct Codec<RawType::Xyz3F32, Conversion::None> : RecordCodec<F32Codec, kXyz> {};
template <> struct Codec<RawType::Motor2F32, Conversion::None> : RecordCodec<F32Codec, kTwoMotors> {};
template <> struct Codec<RawType::Motor2I16, Conversion::None> : RecordCodec<I16Codec, kTwoMotors> {};
template <> struct Codec<RawType::Motor2Bool, Conversion::None> : RecordCodec<BoolCodec, kTwoMotors> {};
template <> struct Codec<RawType::Motor2Pid, Conversion::None> : RecordCodec<PidCodec<4>, kTwoMotors> {};
template <> struct Codec<RawType::Full2F32, Conversion::None> : FullStateCodec<RecordCodec<F32Codec, kTwoMotors>> {};
template <> struct Codec<RawType::Motor3F32, Conversion::None> : RecordCodec<F32Codec, kThreeMotors> {};
template <> struct Codec<RawType::Motor3I16, Conversion::None> : RecordCodec<I16Codec, kThreeMotors> {};
template <> struct Codec<RawType::Motor3Bool, Conversion::None> : RecordCodec<BoolCodec, kThreeMotors> {};
template <> struct Codec<RawType::Motor3Pid, Conversion::None> : RecordCodec<PidCodec<4>, kThreeMotors> {};
template <> struct Codec<RawType::Motor3U8, Conversion::None> : RecordCodec<U8Codec, kThreeMotors> {};
template <> struct Codec<RawType::Full3F32, Conversion::None> : FullStateCodec<RecordCodec<F32Codec, kThreeMotors>> {};
// clang-format on

}  // namespace motorbus
