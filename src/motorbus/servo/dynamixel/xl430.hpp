// ROBOTIS XL430 (Protocol 2.0) control table.
#pragma once

#include "motorbus/servo/model.hpp"

namespace motorbus {

namespace xl430 {
using enum RawType;
using enum Access;
using enum Conversion;

// XL430 control table, the longest here, in the same row layout. No row carries a conversion, so
// position fields such as goal_position at 116 and present_position at 132 pass as raw unsigned
// U32 with the Register default, as do homing_offset (I32) and the gains. Adjacent rows step by
// their width, e.g. goal_velocity is U32 at 104, profile_acceleration at 108 and profile_velocity
// at 112. The six indirect_address rows are U16 at 168 to 178, two apart, and the six
// indirect_data rows are single bytes at 224 to 229. Slot n thus sits at 166+2n and its data row
// at 223+n.
inline constexpr Register kRegisters[] = {
    //  name                     addr  type  access  conversion
    {"model_number",               0,  U16,  R},
    {"model_information",          2,  U32,  R},
    {"firmware_version",           6,  U8,   R},
    {"id",                         7,  U8,   RW},
    {"buad_rate",                  8,  U8,   RW},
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
    {"velocity_limit",            44,  U32,  RW},
    {"max_position_limit",        48,  U32,  RW},
    {"min_position_limit",        52,  U32,  RW},
    {"startup_configuration",     60,  U8,   RW},
    {"shutdown",                  63,  U8,   RW},
    {"torque_enable",             64,  U8,   RW},
    {"led",                       65,  U8,   RW},
    {"status_return_level",       68,  U8,   RW},
    {"registered_instruction",    69,  U8,   R},
    {"hardware_error_status",     70,  U8,   R},
    {"velocity_i_gain",           76,  U16,  RW},
    {"velocity_p_gain",           78,  U16,  RW},
    {"position_d_gain",           80,  U16,  RW},
    {"position_i_gain",           82,  U16,  RW},
    {"position_p_gain",           84,  U16,  RW},
    {"feedforward_2nd_gain",      88,  U16,  RW},
    {"feedforward_1st_gain",      90,  U16,  RW},
    {"bus_watchdog",              98,  U8,   RW},
    {"goal_pwm",                 100,  U16,  RW},
    {"goal_current",             102,  U16,  RW},
    {"goal_velocity",            104,  U32,  RW},
    {"profile_acceleration",     108,  U32,  RW},
    {"profile_velocity",         112,  U32,  RW},
    {"goal_position",            116,  U32,  RW},
    {"realtime_tick",            120,  U16,  R},
    {"moving",                   122,  U8,   R},
    {"moving_status",            123,  U8,   R},
    {"present_pwm",              124,  U16,  R},
    {"present_current",          126,  U16,  R},
    {"present_velocity",         128,  U32,  R},
    {"present_position",         132,  U32,  R},
    {"velocity_trajectory",      136,  U32,  R},
    {"position_trajectory",      140,  U32,  R},
    {"present_input_voltage",    144,  U16,  R},
    {"present_temperature",      146,  U8,   R},
    {"backup_ready",             147,  U8,   R},
    {"indirect_address_1",       168,  U16,  RW},
    {"indirect_address_2",       170,  U16,  RW},
    {"indirect_address_3",       172,  U16,  RW},
    {"indirect_address_4",       174,  U16,  RW},
    {"indirect_address_5",       176,  U16,  RW},
    {"indirect_address_6",       178,  U16,  RW},
    {"indirect_data_1",          224,  U8,   RW},
    {"indirect_data_2",          225,  U8,   RW},
    {"indirect_data_3",          226,  U8,   RW},
    {"indirect_data_4",          227,  U8,   RW},
    {"indirect_data_5",          228,  U8,   RW},
    {"indirect_data_6",          229,  U8,   RW},
};
}  // namespace xl430

// Descriptor binding the XL430 table to the DynamixelV2 family under the name Xl430PyController.
// Like the other descriptors, it is inline constexpr in a header, so the same object can be named
// from xl430.cpp as a template argument and from any other file that includes this header.
inline constexpr Model kXl430{"Xl430PyController", Family::DynamixelV2, xl430::kRegisters};

}  // namespace motorbus
