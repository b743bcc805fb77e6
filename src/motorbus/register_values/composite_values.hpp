// The composite register values of the Tarvix actuators: PID gains, one value
// per motor or per disk, x/y/z triples and the full state. Each is a plain,
// padding-free record whose bytes are its register's bytes, little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace motorbus {

// PID gains travel as the bytes the actuator gave: nothing reads them but the actuator.
template <size_t N>
struct Pid {
    std::array<uint8_t, N> bytes;
};
using FocPid = Pid<12>;    // p, i, d as f32
using BrizelPid = Pid<4>;  // two 16-bit gains

// The names a record's fields have in Python, in byte order.
struct RecordLayout {
    std::string_view name;
    std::array<std::string_view, 3> fields;
    size_t count;
};

inline constexpr RecordLayout kTwoMotors{"MotorValue", {"motor_a", "motor_b", ""}, 2};
inline constexpr RecordLayout kThreeMotors{"MotorValue", {"top", "middle", "bottom"}, 3};
inline constexpr RecordLayout kDisks{"DiskValue", {"top", "middle", "bottom"}, 3};
inline constexpr RecordLayout kXyz{"XyzValue", {"x", "y", "z"}, 3};

template <class T, const RecordLayout& L>
struct Record {
    std::array<T, L.count> values;
};

// One value per motor of a Brizel board; `Motors` is kTwoMotors or kThreeMotors.
template <class T, const RecordLayout& Motors>
using MotorValue = Record<T, Motors>;
using DiskValue = Record<float, kDisks>;
using XyzValue = Record<float, kXyz>;

// A Brizel board's full state: the motors' positions.
template <class Positions>
struct FullState {
    Positions position;
};

static_assert(sizeof(FocPid) == 12 && sizeof(BrizelPid) == 4);
static_assert(sizeof(DiskValue) == 12 && sizeof(XyzValue) == 12);
static_assert(sizeof(MotorValue<BrizelPid, kThreeMotors>) == 12 && sizeof(MotorValue<int16_t, kTwoMotors>) == 4);
static_assert(sizeof(FullState<MotorValue<float, kTwoMotors>>) == 8);

}  // namespace motorbus
