// Feetech SM40BL control table.
#pragma once

#include "motorbus/servo/model.hpp"

namespace motorbus {

namespace sm40bl {
using enum RawType;
using enum Access;
using enum Conversion;

// Addresses must ascend (see addresses_ascend) and are byte offsets: each entry starts at or after
// the end of the previous one's width_of, so the U16 model at 3 fills bytes 3 and 4 and id follows
// at 5. sts3215 drops the first two entries by position and static_asserts that model comes next,
// so an entry inserted before model breaks that build. Entries without a conversion default to
// Conversion::None and get no raw_ methods. Per python_value_type, torque_enable, lock and moving
// read as bool, goal_position and goal_speed read as float, and the other converted registers read
// as int.
inline constexpr Register kRegisters[] = {
    //  name                                 addr  type  access  conversion
    {"firmware_main_version",                  0,  U8,   R},
    {"firmware_sub_version",                   1,  U8,   R},
    {"model",                                  3,  U16,  R},
    {"id",                                     5,  U8,   RW},
    {"baudrate",                               6,  U8,   RW},
    {"return_delay_time",                      7,  U8,   RW},
    {"response_status_level",                  8,  U8,   RW},
    {"min_angle_limit",                        9,  U16,  RW,     OffsetSignMagnitude},
    {"max_angle_limit",                       11,  U16,  RW,     OffsetSignMagnitude},
    {"max_temperature_limit",                 13,  U8,   RW},
    {"max_voltage_limit",                     14,  U8,   RW},
    {"min_voltage_limit",                     15,  U8,   RW},
    {"max_torque_limit",                      16,  U16,  RW},
    {"phase",                                 18,  U8,   RW},
    {"unloading_condition",                   19,  U8,   RW},
    {"led_alarm_condition",                   20,  U8,   RW},
    {"p_coefficient",                         21,  U8,   RW},
    {"d_coefficient",                         22,  U8,   RW},
    {"i_coefficient",                         23,  U8,   RW},
    {"minimum_startup_force",                 24,  U16,  RW},
    {"cw_dead_zone",                          26,  U8,   RW},
    {"ccw_dead_zone",                         27,  U8,   RW},
    {"protection_current",                    28,  U16,  RW},
    {"angular_resolution",                    30,  U8,   RW},
    {"offset",                                31,  U16,  RW,     OffsetSignMagnitude},
    {"mode",                                  33,  U8,   RW},
    {"protective_torque",                     34,  U8,   RW},
    {"protection_time",                       35,  U8,   RW},
    {"overload_torque",                       36,  U8,   RW},
    {"speed_closed_loop_p_coefficient",       37,  U8,   RW},
    {"over_current_protection_time",          38,  U8,   RW},
    {"velocity_closed_loop_i_coefficient",    39,  U8,   RW},
    {"torque_enable",                         40,  U8,   RW,     Bool},
    {"acceleration",                          41,  U8,   RW},
    {"goal_position",                         42,  I16,  RW,     Radians},
    {"goal_time",                             44,  U16,  RW},
    {"goal_speed",                            46,  U16,  RW,     SignedSpeed},
    {"torque_limit",                          48,  U16,  RW},
    {"lock",                                  55,  U8,   RW,     Bool},
    {"present_position",                      56,  U16,  R,      Mask12},
    {"present_speed",                         58,  U16,  R,      SignMagnitude15},
    {"present_load",                          60,  U16,  R,      SignMagnitude10},
    {"present_voltage",                       62,  U8,   R},
    {"present_temperature",                   63,  U8,   R},
    {"status",                                65,  U8,   R},
    {"moving",                                66,  U8,   R,      Bool},
    {"present_current",                       69,  U16,  R},
    {"maximum_acceleration",                  85,  U16,  RW},
};
}  // namespace sm40bl

// sm40bl::kRegisters also backs all of kSts3025Bl and kSts3215 from its third entry, so a change
// to this table changes all three classes; this model and kSts3025Bl differ only in class name.
inline constexpr Model kSm40Bl{"Sm40BlPyController", Family::Feetech, sm40bl::kRegisters};

}  // namespace motorbus
