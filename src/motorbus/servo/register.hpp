// A register declaration, and everything derived from it that is not Python:
// which methods a register gets, their names, parameters and docstrings.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace motorbus {

enum class RawType : uint8_t {
    U8, U16, I16, U32, I32, F32,
    // Composite values of the Tarvix actuators.
    Pid3F32,                                            // FOC PID gains
    Disk3F32, Xyz3F32,                                  // per disk; x, y, z
    Motor2F32, Motor2I16, Motor2Bool, Motor2Pid, Full2F32,
    Motor3F32, Motor3I16, Motor3Bool, Motor3Pid, Motor3U8, Full3F32,
};
enum class Access : uint8_t { R, RW, W };
// How the Python value relates to the raw value.
enum class Conversion : uint8_t {
    None,
    Radians,    // 4096 steps per turn, 0 radians at step 2048
    RadiansAx,  // 1024 steps over 300 degrees, 0 radians at step 512
    OffsetSignMagnitude,  // a signed int in 13-bit sign-magnitude, -4095 to 4095
    SignedSpeed,          // radians per second, 4095 steps per turn per second, sign in bit 15
    Mask12,               // read only: the low 12 bits
    SignMagnitude15,      // read only: sign in bit 15, magnitude in bits 0 to 14
    SignMagnitude10,      // read only: sign in bit 10, magnitude in bits 0 to 9
    // SCS0009 registers, stored high byte first; their raw forms see the bytes low byte first.
    RadiansScs,        // 1024 steps over 300 degrees, 0 radians at step 511
    U16BigEndian,      // an unsigned int
    TorquePercentScs,  // percent, in tenths
    SpeedScs,          // radians per second, (5 pi / 3) / 1024 per step
    LoadScs,           // read only: a signed int, negative above 1024
    Bool,     // 0 is False, anything else True; writes 1 or 0
};

struct Register {
    std::string_view name;
    uint8_t address;
    RawType type;
    Access access;
    Conversion conversion = Conversion::None;
};

constexpr size_t width_of(RawType type) {
    switch (type) {
        case RawType::U8: return 1;
        case RawType::U16:
        case RawType::I16:
        case RawType::Motor2Bool: return 2;
        case RawType::Motor3Bool:
        case RawType::Motor3U8: return 3;
        case RawType::U32:
        case RawType::I32:
        case RawType::F32:
        case RawType::Motor2I16: return 4;
        case RawType::Motor3I16: return 6;
        case RawType::Motor2F32:
        case RawType::Motor2Pid:
        case RawType::Full2F32: return 8;
        case RawType::Pid3F32:
        case RawType::Disk3F32:
        case RawType::Xyz3F32:
        case RawType::Motor3F32:
        case RawType::Motor3Pid:
        case RawType::Full3F32: return 12;
    }
    return 0;
}

// As docstrings spell it.
constexpr std::string_view type_name(RawType type) {
    switch (type) {
        case RawType::U8: return "u8";
        case RawType::U16: return "u16";
        case RawType::I16: return "i16";
        case RawType::U32: return "u32";
        case RawType::I32: return "i32";
        case RawType::F32: return "f32";
        case RawType::Pid3F32: return "Pid";
        case RawType::Disk3F32: return "DiskValue::<f32>";
        case RawType::Xyz3F32: return "XyzValue::<f32>";
        case RawType::Motor2F32:
        case RawType::Motor3F32: return "MotorValue::<f32>";
        case RawType::Motor2I16:
        case RawType::Motor3I16: return "MotorValue::<i16>";
        case RawType::Motor2Bool:
        case RawType::Motor3Bool: return "MotorValue::<bool>";
        case RawType::Motor2Pid:
        case RawType::Motor3Pid: return "MotorValue::<Pid>";
        case RawType::Motor3U8: return "MotorValue::<u8>";
        case RawType::Full2F32:
        case RawType::Full3F32: return "FullState";
    }
    return "";
}

// Addresses ascend (aliases share one); a table that breaks this is a typo.
constexpr bool addresses_ascend(std::span<const Register> registers) {
    for (size_t i = 1; i < registers.size(); ++i)
        if (registers[i].address < registers[i - 1].address) return false;
    return true;
}

enum class Verb : uint8_t { Read, Write, SyncRead, SyncWrite };

// One Python method of a register: a verb, on the converted or the raw value.
struct RegisterMethod {
    Verb verb;
    bool raw;
};

inline constexpr RegisterMethod kAllRegisterMethods[] = {
    {Verb::Read, false},     {Verb::Write, false},    {Verb::SyncRead, false}, {Verb::SyncWrite, false},
    {Verb::Read, true},      {Verb::Write, true},     {Verb::SyncRead, true},  {Verb::SyncWrite, true},
};

constexpr bool is_read(Verb verb) { return verb == Verb::Read || verb == Verb::SyncRead; }
constexpr bool is_sync(Verb verb) { return verb == Verb::SyncRead || verb == Verb::SyncWrite; }

constexpr bool has_method(const Register& reg, RegisterMethod method) {
    if (method.raw && reg.conversion == Conversion::None) return false;
    return is_read(method.verb) ? reg.access != Access::W : reg.access != Access::R;
}

// "sync_write_raw_": the method name without the register's name.
constexpr std::string_view method_prefix(RegisterMethod method) {
    constexpr std::string_view plain[] = {"read_", "write_", "sync_read_", "sync_write_"};
    constexpr std::string_view raw[] = {"read_raw_", "write_raw_", "sync_read_raw_", "sync_write_raw_"};
    return (method.raw ? raw : plain)[static_cast<int>(method.verb)];
}

namespace register_parameters {
inline constexpr const char* id[] = {"id"};
inline constexpr const char* id_value[] = {"id", "value"};
inline constexpr const char* ids[] = {"ids"};
inline constexpr const char* ids_values[] = {"ids", "values"};
}  // namespace register_parameters

constexpr std::span<const char* const> method_parameters(Verb verb) {
    switch (verb) {
        case Verb::Read: return register_parameters::id;
        case Verb::Write: return register_parameters::id_value;
        case Verb::SyncRead: return register_parameters::ids;
        case Verb::SyncWrite: return register_parameters::ids_values;
    }
    return {};
}

inline std::string method_name(const Register& reg, RegisterMethod method) {
    return std::string(method_prefix(method)) + std::string(reg.name);
}

// "read_id($self, id)\n--\n\n"
std::string text_signature(std::string_view name, std::span<const char* const> parameters);

// The text signature, then a line naming the operation and the raw type (none for
// the reads of a register without a conversion). "*$name*" and "$addr" stay as written.
std::string register_docstring(const Register& reg, RegisterMethod method);

// The Python type of one value as a read returns it: "int", "float", "bool", "dict[str, float]"...
std::string_view python_value_type(const Register& reg, bool raw);
// The Python type a write takes: the same, or "object" for a composite value.
std::string_view python_input_type(const Register& reg, bool raw);

}  // namespace motorbus
