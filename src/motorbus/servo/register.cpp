/*
 * Turns a Register and a RegisterMethod into what Python sees. register_docstring joins
 * text_signature, the prefixed method name and the verb's parameters, then adds an operation line
 * unless the method is a read of an unconverted register. python_value_type takes the type from
 * the raw type for floats and composite values, and otherwise from the raw flag and the
 * conversion. python_input_type widens every dict type to object.
 */
#include "motorbus/servo/register.hpp"

namespace motorbus {

namespace {

// Both arrays are indexed by Verb's value, so they follow Verb's order Read, Write, SyncRead,
// SyncWrite, as method_prefix does.
std::string_view operation_line(RegisterMethod method) {
    constexpr std::string_view plain[] = {"Read register", "Write register", "Sync read register",
                                          "Sync write register"};
    constexpr std::string_view raw[] = {"Read raw register", "Write raw register", "Sync read raw register",
                                        "Sync write raw register"};
    return (method.raw ? raw : plain)[static_cast<int>(method.verb)];
}

}  // namespace

std::string text_signature(std::string_view name, std::span<const char* const> parameters) {
    std::string text(name);
    text += "($self";
    // For Verb::Write on goal_position this yields "write_goal_position($self, id, value)"
    // followed by the marker.
    for (const char* parameter : parameters) text += std::string(", ") + parameter;
    return text + ")\n--\n\n";
}

std::string register_docstring(const Register& reg, RegisterMethod method) {
    std::string doc = text_signature(method_name(reg, method), method_parameters(method.verb));
    // Writes of an unconverted register still get the operation line.
    if (is_read(method.verb) && reg.conversion == Conversion::None) return doc;
    doc += operation_line(method);
    doc += " *$name* (addr: $addr, type: ";
    doc += type_name(reg.type);
    return doc + ")";
}

namespace {

// Empty for the integer types, whose Python type depends on the conversion.
std::string_view type_of_kind(RawType type) {
    // U8 through I32 reach default and return empty, which leaves the choice to the raw flag and
    // the conversion.
    switch (type) {
        case RawType::F32: return "float";
        case RawType::Pid3F32: return "Pid";
        case RawType::Disk3F32:
        case RawType::Xyz3F32:
        case RawType::Motor2F32:
        case RawType::Motor3F32: return "dict[str, float]";
        case RawType::Motor2I16:
        case RawType::Motor3I16:
        case RawType::Motor3U8: return "dict[str, int]";
        case RawType::Motor2Bool:
        case RawType::Motor3Bool: return "dict[str, bool]";
        case RawType::Motor2Pid:
        case RawType::Motor3Pid: return "dict[str, Pid]";
        case RawType::Full2F32:
        case RawType::Full3F32: return "dict[str, dict[str, float]]";
        default: return "";
    }
}

}  // namespace

std::string_view python_input_type(const Register& reg, bool raw) {
    std::string_view type = python_value_type(reg, raw);
    // Motor2Pid reads as "dict[str, Pid]", but its writes take "object"; Pid3F32 stays "Pid".
    return type.starts_with("dict") ? "object" : type;
}

std::string_view python_value_type(const Register& reg, bool raw) {
    if (auto type = type_of_kind(reg.type); !type.empty()) return type;
    // For integer raw types, raw methods take and return int whatever the conversion.
    if (raw) return "int";
    switch (reg.conversion) {
        case Conversion::None:
        case Conversion::OffsetSignMagnitude:
        case Conversion::Mask12:
        case Conversion::SignMagnitude15:
        case Conversion::SignMagnitude10:
        case Conversion::U16BigEndian:
        case Conversion::LoadScs: return "int";
        case Conversion::Radians:
        case Conversion::RadiansAx:
        case Conversion::SignedSpeed:
        case Conversion::RadiansScs:
        case Conversion::TorquePercentScs:
        case Conversion::SpeedScs: return "float";
        case Conversion::Bool: return "bool";
    }
    return "int";
}

}  // namespace motorbus
