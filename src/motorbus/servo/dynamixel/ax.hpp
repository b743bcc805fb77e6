// ROBOTIS AX-12 / AX-18 (Protocol 1.0) control table.
#pragma once

#include "motorbus/servo/model.hpp"

namespace motorbus {

namespace ax {
using enum RawType;
using enum Access;
using enum Conversion;

// Control table for the AX model: each row gives a register name, its byte address, raw width and
// signedness, read or read-write access, and optionally a value conversion; rows with only four
// values leave the conversion at the Register default. Addresses rise in table order, and where
// rows are adjacent the next address is the previous one plus its width, e.g. goal_position is U16
// at 30, so moving_speed follows at 32. Addresses 10, 19 to 23 and 45 have no row. The four angle
// fields are unsigned U16 with RadiansAx.
inline constexpr Register kRegisters[] = {
    //  name                     addr  type  access  conversion
    {"model_number",               0,  U16,  R},
    {"firmware_version",           2,  U8,   R},
    {"id",                         3,  U8,   RW},
    {"baudrate",                   4,  U8,   RW},
    {"return_delay_time",          5,  U8,   RW},
    {"cw_angle_limit",             6,  U16,  RW,     RadiansAx},
    {"ccw_angle_limit",            8,  U16,  RW,     RadiansAx},
    {"temperature_limit",         11,  U8,   RW},
    {"min_voltage_limit",         12,  U8,   RW},
    {"max_voltage_limit",         13,  U8,   RW},
    {"max_torque",                14,  U16,  RW},
    {"status_return_level",       16,  U8,   RW},
    {"alarm_led",                 17,  U8,   RW},
    {"shutdown",                  18,  U8,   RW},
    {"torque_enable",             24,  U8,   RW},
    {"led",                       25,  U8,   RW},
    {"cw_compliance_margin",      26,  U8,   RW},
    {"ccw_compliance_margin",     27,  U8,   RW},
    {"cw_compliance_slope",       28,  U8,   RW},
    {"ccw_compliance_slope",      29,  U8,   RW},
    {"goal_position",             30,  U16,  RW,     RadiansAx},
    {"moving_speed",              32,  U16,  RW},
    {"torque_limit",              34,  U16,  RW},
    {"present_position",          36,  U16,  R,      RadiansAx},
    {"present_speed",             38,  U16,  R},
    {"present_load",              40,  U16,  R},
    {"present_voltage",           42,  U8,   R},
    {"present_temperature",       43,  U8,   R},
    {"registered",                44,  U8,   R},
    {"moving",                    46,  U8,   R},
    {"lock",                      47,  U8,   RW},
    {"punch",                     48,  U16,  RW},
};
}  // namespace ax

// Model descriptor tying the AX table to the DynamixelV1 family under the name AxPyController;
// being inline constexpr lets ax.cpp pass it as the template argument of controller::python_class
// without a second definition.
inline constexpr Model kAx{"AxPyController", Family::DynamixelV1, ax::kRegisters};

}  // namespace motorbus
