// Tarvix 3-axis actuator on the Brizel board (Protocol 1.0): register numbers, one value per motor.
#pragma once

#include "motorbus/servo/model.hpp"

namespace motorbus {

namespace tarvix3d_brizel {
using enum RawType;
using enum Access;
using enum Conversion;

// This table follows the 2-axis Brizel numbering, with Motor3 types and one more register.
// Addresses are register numbers, not byte offsets: velocity_limit (Motor3F32, 12 bytes) sits at
// 10, yet velocity_limit_max follows at 12. index_sensor is Motor3U8 and reads as dict[str, int];
// full_state is Full3F32 and reads as dict[str, dict[str, float]]. No entry has a conversion, so
// none gets raw_ methods, and writes of the Motor3 registers take object.
inline constexpr Register kRegisters[] = {
    //  name                               addr  type        access
    {"model_number",                        0,  U16,        R},
    {"firmware_version",                    6,  U8,         R},
    {"id",                                  7,  U8,         RW},
    {"velocity_limit",                     10,  Motor3F32,  RW},
    {"velocity_limit_max",                 12,  Motor3F32,  RW},
    {"torque_flux_limit",                  14,  Motor3F32,  RW},
    {"torque_flux_limit_max",              16,  Motor3F32,  RW},
    {"uq_ud_limit",                        18,  Motor3I16,  RW},
    {"flux_pid",                           20,  Motor3Pid,  RW},
    {"torque_pid",                         24,  Motor3Pid,  RW},
    {"velocity_pid",                       28,  Motor3Pid,  RW},
    {"position_pid",                       32,  Motor3Pid,  RW},
    {"torque_enable",                      40,  Motor3Bool, RW},
    {"current_position",                   50,  Motor3F32,  R},
    {"current_velocity",                   51,  Motor3F32,  R},
    {"current_torque",                     52,  Motor3F32,  R},
    {"board_state",                        80,  U8,         RW},
    {"axis_sensor",                        90,  Motor3F32,  R},
    {"index_sensor",                       99,  Motor3U8,   R},
    {"full_state",                        100,  Full3F32,   R},
};
}  // namespace tarvix3d_brizel

// Framed with Family::DynamixelV1, the Protocol 1.0 family.
inline constexpr Model kTarvix3dBrizel{"Tarvix3dBrizelPyController", Family::DynamixelV1, tarvix3d_brizel::kRegisters};

}  // namespace motorbus
