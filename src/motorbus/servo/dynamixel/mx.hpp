// ROBOTIS MX (Protocol 1.0) control table.
#pragma once

#include "motorbus/servo/model.hpp"

namespace motorbus {

namespace mx {
using enum RawType;
using enum Access;
using enum Conversion;

// MX control table in the same row layout as the AX one. Unlike AX, the angle limits and both
// position registers are signed I16 with the Radians conversion, so raw values below zero fit. It
// adds multi_turn_offset (I16) at 20 and resolution_divider at 22. Where AX has compliance fields
// at 26 to 28, this table has d_gain, i_gain and p_gain. It also adds realtime_tick at 50 and
// goal_acceleration at 73, and the jump from 50 to 73 leaves addresses 52 to 72 without rows.
inline constexpr Register kRegisters[] = {
    //  name                     addr  type  access  conversion
    {"model_number",               0,  U16,  R},
    {"firmware_version",           2,  U8,   R},
    {"id",                         3,  U8,   RW},
    {"baudrate",                   4,  U8,   RW},
    {"return_delay_time",          5,  U8,   RW},
    {"cw_angle_limit",             6,  I16,  RW,     Radians},
    {"ccw_angle_limit",            8,  I16,  RW,     Radians},
    {"temperature_limit",         11,  U8,   RW},
    {"min_voltage_limit",         12,  U8,   RW},
    {"max_voltage_limit",         13,  U8,   RW},
    {"max_torque",                14,  U16,  RW},
    {"status_return_level",       16,  U8,   RW},
    {"alarm_led",                 17,  U8,   RW},
    {"shutdown",                  18,  U8,   RW},
    {"multi_turn_offset",         20,  I16,  RW},
    {"resolution_divider",        22,  U8,   RW},
    {"torque_enable",             24,  U8,   RW},
    {"led",                       25,  U8,   RW},
    {"d_gain",                    26,  U8,   RW},
    {"i_gain",                    27,  U8,   RW},
    {"p_gain",                    28,  U8,   RW},
    {"goal_position",             30,  I16,  RW,     Radians},
    {"moving_speed",              32,  U16,  RW},
    {"torque_limit",              34,  U16,  RW},
    {"present_position",          36,  I16,  R,      Radians},
    {"present_speed",             38,  U16,  R},
    {"present_load",              40,  U16,  R},
    {"present_voltage",           42,  U8,   R},
    {"present_temperature",       43,  U8,   R},
    {"registered",                44,  U8,   R},
    {"moving",                    46,  U8,   R},
    {"lock",                      47,  U8,   RW},
    {"punch",                     48,  U16,  RW},
    {"realtime_tick",             50,  U16,  R},
    {"goal_acceleration",         73,  U8,   RW},
};
}  // namespace mx

// Model descriptor for the MX table, also in the DynamixelV1 family, under the name
// MxPyController; mx.cpp passes it to controller::python_class as a template argument.
inline constexpr Model kMx{"MxPyController", Family::DynamixelV1, mx::kRegisters};

}  // namespace motorbus
