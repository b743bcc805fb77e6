// ROBOTIS XL-320 (Protocol 2.0) control table.
#pragma once

#include "motorbus/servo/model.hpp"

namespace motorbus {

namespace xl320 {
using enum RawType;
using enum Access;
using enum Conversion;

// XL-320 control table in the shared row layout. No row names a conversion, so every register,
// positions included, takes the Register default. goal_position and present_position are signed
// I16, while the angle limits stay U16. Several addresses sit one byte later than in the AX table,
// e.g. torque_limit at 35 rather than 34 and present_position at 37 rather than 36. The new
// control_mode takes 11 and hardware_error_status takes 50.
inline constexpr Register kRegisters[] = {
    //  name                     addr  type  access  conversion
    {"model_number",               0,  U16,  R},
    {"firmware_version",           2,  U8,   R},
    {"id",                         3,  U8,   RW},
    {"baudrate",                   4,  U8,   RW},
    {"return_delay_time",          5,  U8,   RW},
    {"cw_angle_limit",             6,  U16,  RW},
    {"ccw_angle_limit",            8,  U16,  RW},
    {"control_mode",              11,  U8,   RW},
    {"temperature_limit",         12,  U8,   RW},
    {"min_voltage_limit",         13,  U8,   RW},
    {"max_voltage_limit",         14,  U8,   RW},
    {"max_torque",                15,  U16,  RW},
    {"status_return_level",       17,  U8,   RW},
    {"shutdown",                  18,  U8,   RW},
    {"torque_enable",             24,  U8,   RW},
    {"led",                       25,  U8,   RW},
    {"d_gain",                    27,  U8,   RW},
    {"i_gain",                    28,  U8,   RW},
    {"p_gain",                    29,  U8,   RW},
    {"goal_position",             30,  I16,  RW},
    {"moving_speed",              32,  U16,  RW},
    {"torque_limit",              35,  U16,  RW},
    {"present_position",          37,  I16,  R},
    {"present_speed",             39,  U16,  R},
    {"present_load",              41,  U16,  R},
    {"present_voltage",           45,  U8,   R},
    {"present_temperature",       46,  U8,   R},
    {"registered",                47,  U8,   R},
    {"moving",                    49,  U8,   R},
    {"hardware_error_status",     50,  U8,   R},
    {"punch",                     51,  U16,  RW},
};
}  // namespace xl320

// Descriptor placing the XL-320 table in the DynamixelV2 family, unlike the AX and MX models,
// under the name Xl320PyController for use by xl320.cpp.
inline constexpr Model kXl320{"Xl320PyController", Family::DynamixelV2, xl320::kRegisters};

}  // namespace motorbus
