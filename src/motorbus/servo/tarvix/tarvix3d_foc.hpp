// Tarvix 3-axis actuator with FOC firmware (Protocol 1.0) register map.
#pragma once

#include "motorbus/servo/model.hpp"

namespace motorbus {

namespace tarvix3d_foc {
using enum RawType;
using enum Access;
using enum Conversion;

// Each entry gives a name, byte address, raw type and access, and system_check is the one
// write-only entry. A grouped entry shares its start address with its parts. velocity_pid at 18 is
// one Pid3F32 whose three F32 gains sit at 18, 22 and 26, four bytes apart. angle_pid at 38 covers
// its gains at 38, 42 and 46 the same way. goal_position at 59 and present_position at 71 each
// cover top, middle and bottom F32 values at 4-byte steps.
inline constexpr Register kRegisters[] = {
    //  name                               addr  type      access
    {"model_number",                        0,  U16,      R},
    {"firmware_version",                    6,  U8,       R},
    {"id",                                  7,  U8,       RW},
    {"system_check",                        8,  U8,       W},
    {"voltage_limit",                      10,  F32,      RW},
    {"velocity_pid",                       18,  Pid3F32,  RW},
    {"velocity_p_gain",                    18,  F32,      RW},
    {"velocity_i_gain",                    22,  F32,      RW},
    {"velocity_d_gain",                    26,  F32,      RW},
    {"velocity_out_ramp",                  30,  F32,      RW},
    {"velocity_low_pass_filter",           34,  F32,      RW},
    {"angle_pid",                          38,  Pid3F32,  RW},
    {"angle_p_gain",                       38,  F32,      RW},
    {"angle_i_gain",                       42,  F32,      RW},
    {"angle_d_gain",                       46,  F32,      RW},
    {"top_current_phase_a",                47,  F32,      R},
    {"angle_velocity_limit",               50,  F32,      RW},
    {"top_current_phase_b",                51,  F32,      R},
    {"top_dc_current",                     55,  F32,      R},
    {"torque_enable",                      58,  U8,       RW},
    {"goal_position",                      59,  Disk3F32, RW},
    {"top_goal_position",                  59,  F32,      RW},
    {"middle_goal_position",               63,  F32,      RW},
    {"bottom_goal_position",               67,  F32,      RW},
    {"present_position",                   71,  Disk3F32, RW},
    {"top_present_position",               71,  F32,      RW},
    {"middle_present_position",            75,  F32,      RW},
    {"bottom_present_position",            79,  F32,      RW},
    {"motors_drivers_states",             159,  U8,       R},
    {"top_present_hall",                  160,  F32,      R},
    {"middle_present_hall",               164,  F32,      R},
    {"bottom_present_hall",               168,  F32,      R},
};
}  // namespace tarvix3d_foc

// Binds the table to the Python class name and to the DynamixelV1 family, which the header names
// as Protocol 1.0; tarvix3d_foc.cpp builds its Python class from this model.
inline constexpr Model kTarvix3dFoc{"Tarvix3dFocPyController", Family::DynamixelV1, tarvix3d_foc::kRegisters};

}  // namespace motorbus
