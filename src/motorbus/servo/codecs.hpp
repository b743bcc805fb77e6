// Between the value a Python caller gives or gets and the raw register value,
// per raw type and conversion.
#pragma once

#include <cstdint>
#include <tuple>
#include <type_traits>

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

// The C++ type of each scalar raw type, in the order RawType declares them.
using ScalarTypes = std::tuple<uint8_t, uint16_t, int16_t, uint32_t, int32_t, float>;
static_assert(static_cast<size_t>(RawType::F32) + 1 == std::tuple_size_v<ScalarTypes>);

template <RawType T>
struct RawValue {
    using type = std::tuple_element_t<static_cast<size_t>(T), ScalarTypes>;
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

// A conversion made of two functions. A FiniteDouble input reaches `Encode` as its double.
template <class R, class In, class Out, auto Encode, auto Decode>
struct FunctionCodec {
    using Raw = R;
    using Input = In;
    using Output = Out;
    static Result<Raw> encode(Input value) {
        if constexpr (std::is_same_v<Input, FiniteDouble>)
            return Encode(value.value);
        else
            return Encode(value);
    }
    static Output decode(Raw raw) { return Decode(raw); }
};

// A register that is only read needs only a decoding.
template <class R, class Out, auto Decode>
struct DecodingCodec {
    using Raw = R;
    using Output = Out;
    static Output decode(Raw raw) { return Decode(raw); }
};

template <RawType T>
struct Codec<T, Conversion::Radians>
    : FunctionCodec<typename RawValue<T>::type, FiniteDouble, double, encode_position_4096<typename RawValue<T>::type>,
                    decode_position_4096> {};

template <RawType T>
struct Codec<T, Conversion::Bool>
    : FunctionCodec<typename RawValue<T>::type, bool, bool, encode_bool, decode_bool> {};

// clang-format off
template <> struct Codec<RawType::U16, Conversion::RadiansAx>
    : FunctionCodec<uint16_t, FiniteDouble, double, encode_position_ax, decode_position_ax> {};
template <> struct Codec<RawType::U16, Conversion::OffsetSignMagnitude>
    : FunctionCodec<uint16_t, int32_t, int32_t, encode_offset_sign_magnitude, decode_offset_sign_magnitude> {};
template <> struct Codec<RawType::U16, Conversion::SignedSpeed>
    : FunctionCodec<uint16_t, FiniteDouble, double, encode_signed_speed, decode_signed_speed> {};
template <> struct Codec<RawType::U16, Conversion::Mask12>
    : DecodingCodec<uint16_t, uint16_t, decode_low_12_bits> {};
template <> struct Codec<RawType::U16, Conversion::SignMagnitude15>
    : DecodingCodec<uint16_t, int32_t, decode_sign_magnitude<15>> {};
template <> struct Codec<RawType::U16, Conversion::SignMagnitude10>
    : DecodingCodec<uint16_t, int32_t, decode_sign_magnitude<10>> {};
template <> struct Codec<RawType::I16, Conversion::RadiansScs>
    : FunctionCodec<int16_t, FiniteDouble, double, encode_position_scs, decode_position_scs> {};
template <> struct Codec<RawType::U16, Conversion::U16BigEndian>
    : FunctionCodec<uint16_t, uint16_t, uint16_t, byte_swap, byte_swap> {};
template <> struct Codec<RawType::U16, Conversion::TorquePercentScs>
    : FunctionCodec<uint16_t, FiniteDouble, double, encode_torque_limit_scs, decode_torque_limit_scs> {};
template <> struct Codec<RawType::U16, Conversion::SpeedScs>
    : FunctionCodec<uint16_t, FiniteDouble, double, encode_speed_scs, decode_speed_scs> {};
template <> struct Codec<RawType::U16, Conversion::LoadScs>
    : DecodingCodec<uint16_t, int32_t, decode_load_scs> {};
// clang-format on

// ----- composite values -----------------------------------------------------

// PID gains pass through as they are.
template <class P>
struct PidCodec {
    using Raw = P;
    using Input = Raw;
    using Output = Raw;
    static Result<Raw> encode(Input value) { return value; }
    static Output decode(Raw raw) { return raw; }
};

// A record whose fields each pass through `Element`; `Value` is the record
// as Python sees it.
template <class Element, class Value>
struct RecordCodec;

// None of the element codecs can fail.
template <class Element, class T, const RecordLayout& L>
struct RecordCodec<Element, Record<T, L>> {
    static_assert(std::is_same_v<T, typename Element::Output>);
    using Raw = Record<typename Element::Raw, L>;
    using Input = Record<typename Element::Input, L>;
    using Output = Record<T, L>;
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

template <const RecordLayout& Motors>
using MotorF32Codec = RecordCodec<F32Codec, MotorValue<float, Motors>>;

// clang-format off
template <> struct Codec<RawType::Pid3F32, Conversion::None> : PidCodec<FocPid> {};
template <> struct Codec<RawType::Disk3F32, Conversion::None> : RecordCodec<F32Codec, DiskValue> {};
template <> struct Codec<RawType::Xyz3F32, Conversion::None> : RecordCodec<F32Codec, XyzValue> {};
template <> struct Codec<RawType::Motor2F32, Conversion::None> : MotorF32Codec<kTwoMotors> {};
template <> struct Codec<RawType::Motor2I16, Conversion::None> : RecordCodec<I16Codec, MotorValue<int16_t, kTwoMotors>> {};
template <> struct Codec<RawType::Motor2Bool, Conversion::None> : RecordCodec<BoolCodec, MotorValue<bool, kTwoMotors>> {};
template <> struct Codec<RawType::Motor2Pid, Conversion::None> : RecordCodec<PidCodec<BrizelPid>, MotorValue<BrizelPid, kTwoMotors>> {};
template <> struct Codec<RawType::Full2F32, Conversion::None> : FullStateCodec<MotorF32Codec<kTwoMotors>> {};
template <> struct Codec<RawType::Motor3F32, Conversion::None> : MotorF32Codec<kThreeMotors> {};
template <> struct Codec<RawType::Motor3I16, Conversion::None> : RecordCodec<I16Codec, MotorValue<int16_t, kThreeMotors>> {};
template <> struct Codec<RawType::Motor3Bool, Conversion::None> : RecordCodec<BoolCodec, MotorValue<bool, kThreeMotors>> {};
template <> struct Codec<RawType::Motor3Pid, Conversion::None> : RecordCodec<PidCodec<BrizelPid>, MotorValue<BrizelPid, kThreeMotors>> {};
template <> struct Codec<RawType::Motor3U8, Conversion::None> : RecordCodec<U8Codec, MotorValue<uint8_t, kThreeMotors>> {};
template <> struct Codec<RawType::Full3F32, Conversion::None> : FullStateCodec<MotorF32Codec<kThreeMotors>> {};
// clang-format on

}  // namespace motorbus
