// ROBOTIS XL330 (Protocol 2.0) control table.
#pragma once

#include "motorbus/servo/model.hpp"

namespace motorbus {

namespace xl330 {
using enum RawType;
using enum Access;
using enum Conversion;

// XL330 control table. Multi-byte fields here reach U32 and I32, and only max_position_limit and
// min_position_limit carry a conversion (Radians). Two pairs of rows share an address and a type:
// current_limit and torque_limit at 38, and velocity_limit and moving_speed at 44. Either name of
// a pair therefore refers to the same bytes. Addresses 14 to 19, 28 to 30 and 56 to 59 have no
// row.
inline constexpr Register kRegisters[] = {
    //  name                     addr  type  access  conversion
    {"model_number",               0,  U16,  R},
    {"model_information",          2,  U32,  R},
    {"firmware_version",           6,  U8,   RW},
    {"id",                         7,  U8,   RW},
    {"baud_rate",                  8,  U8,   RW},
    {"return_delay_time",          9,  U8,   RW},
    {"drive_mode",                10,  U8,   RW},
    {"operating_mode",            11,  U8,   RW},
    {"secondary_id",              12,  U8,   RW},
    {"protocol_type",             13,  U8,   RW},
    {"homing_offset",             20,  I32,  RW},
    {"moving_threshold",          24,  U32,  RW},
    {"temperature_limit",         31,  U8,   RW},
    {"max_voltage_limit",         32,  U16,  RW},
    {"min_voltage_limit",         34,  U16,  RW},
    {"pwm_limit",                 36,  U16,  RW},
    {"current_limit",             38,  U16,  RW},
    {"torque_limit",              38,  U16,  RW},
    {"acceleration_limit",        40,  U32,  RW},
    {"velocity_limit",            44,  U32,  RW},
    {"moving_speed",              44,  U32,  RW},
    {"max_position_limit",        48,  I32,  RW,     Radians},
    {"min_position_limit",        52,  I32,  RW,     Radians},
    {"startup_configuration",     60,  U8,   RW},
    {"pwm_slope",                 62,  U8,   RW},
    {"shutdown",                  63,  U8,   RW},
};
}  // namespace xl330

// Descriptor binding the XL330 table to the DynamixelV2 family under the name Xl330PyController
// for use by xl330.cpp.
inline constexpr Model kXl330{"Xl330PyController", Family::DynamixelV2, xl330::kRegisters};

}  // namespace motorbus
