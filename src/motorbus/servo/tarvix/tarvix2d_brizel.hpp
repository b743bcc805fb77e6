// Tarvix 2-axis actuator on the Brizel board (Protocol 1.0): register numbers, one value per motor.
#pragma once

#include "motorbus/servo/model.hpp"

namespace motorbus {

namespace tarvix2d_brizel {
using enum RawType;
using enum Access;
using enum Conversion;

// Addresses step by less than width_of reports: velocity_limit is Motor2F32, 8 bytes, yet
// velocity_limit_max sits at 12. So they are register numbers, not byte offsets, and need only
// ascend. No entry has a conversion, so none gets raw_ methods. Per python_value_type, the Motor2
// types read as dicts (Motor2F32 as dict[str, float], torque_enable as dict[str, bool]), and their
// writes take object. full_state is read-only and comes back as dict[str, dict[str, float]].
inline constexpr Register kRegisters[] = {
    //  name                               addr  type        access
    {"model_number",                        0,  U16,        R},
    {"firmware_version",                    6,  U8,         R},
    {"id",                                  7,  U8,         RW},
    {"velocity_limit",                     10,  Motor2F32,  RW},
    {"velocity_limit_max",                 12,  Motor2F32,  RW},
    {"torque_flux_limit",                  14,  Motor2F32,  RW},
    {"torque_flux_limit_max",              16,  Motor2F32,  RW},
    {"uq_ud_limit",                        18,  Motor2I16,  RW},
    {"flux_pid",                           20,  Motor2Pid,  RW},
    {"torque_pid",                         24,  Motor2Pid,  RW},
    {"velocity_pid",                       28,  Motor2Pid,  RW},
    {"position_pid",                       32,  Motor2Pid,  RW},
    {"torque_enable",                      40,  Motor2Bool, RW},
    {"current_position",                   50,  Motor2F32,  R},
    {"current_velocity",                   51,  Motor2F32,  R},
    {"current_torque",                     52,  Motor2F32,  R},
    {"board_state",                        80,  U8,         RW},
    {"axis_sensor",                        90,  Motor2F32,  R},
    {"full_state",                        100,  Full2F32,   R},
};
}  // namespace tarvix2d_brizel

// Framed with Family::DynamixelV1, the Protocol 1.0 family.
inline constexpr Model kTarvix2dBrizel{"Tarvix2dBrizelPyController", Family::DynamixelV1, tarvix2d_brizel::kRegisters};

}  // namespace motorbus
