// Feetech SCS0009 control table.
#pragma once

#include "motorbus/servo/model.hpp"

namespace motorbus {

namespace scs0009 {
using enum RawType;
using enum Access;
using enum Conversion;

// SCS0009 control table in the shared row layout. It starts at address 3 rather than 0 and uses
// its own conversions: RadiansScs for the angle limits and positions, which are signed I16;
// SpeedScs for goal and present speed; LoadScs for present_load; TorquePercentScs for
// max_torque_limit; and Bool for lock and moving. Only minimum_startup_force and goal_time name
// U16BigEndian. Adjacent rows step by width, e.g. goal_position is I16 at 42, so goal_time follows
// at 44. Addresses 28 to 36 and 49 to 55 have no row.
inline constexpr Register kRegisters[] = {
    //  name                       addr  type  access  conversion
    {"model",                        3,  U16,  R},
    {"id",                           5,  U8,   RW},
    {"baudrate",                     6,  U8,   RW},
    {"return_delay_time",            7,  U8,   RW},
    {"response_status_level",        8,  U8,   RW},
    {"min_angle_limit",              9,  I16,  RW,     RadiansScs},
    {"max_angle_limit",             11,  I16,  RW,     RadiansScs},
    {"max_temperature_limit",       13,  U8,   RW},
    {"max_voltage_limit",           14,  U8,   RW},
    {"min_voltage_limit",           15,  U8,   RW},
    {"max_torque_limit",            16,  U16,  RW,     TorquePercentScs},
    {"phase",                       18,  U8,   RW},
    {"unloading_condition",         19,  U8,   RW},
    {"led_alarm_condition",         20,  U8,   RW},
    {"p_coefficient",               21,  U8,   RW},
    {"d_coefficient",               22,  U8,   RW},
    {"i_coefficient",               23,  U8,   RW},
    {"minimum_startup_force",       24,  U16,  RW,     U16BigEndian},
    {"cw_dead_zone",                26,  U8,   RW},
    {"ccw_dead_zone",               27,  U8,   RW},
    {"hysteresis_loop",             27,  U8,   RW},
    {"protective_torque",           37,  U8,   RW},
    {"protection_time",             38,  U8,   RW},
    {"overload_torque",             39,  U8,   RW},
    {"torque_enable",               40,  U8,   RW},
    {"goal_position",               42,  I16,  RW,     RadiansScs},
    {"goal_time",                   44,  U16,  RW,     U16BigEndian},
    {"goal_speed",                  46,  U16,  RW,     SpeedScs},
    {"lock",                        48,  U8,   RW,     Bool},
    {"present_position",            56,  I16,  R,      RadiansScs},
    {"present_speed",               58,  U16,  R,      SpeedScs},
    {"present_load",                60,  U16,  R,      LoadScs},
    {"present_voltage",             62,  U8,   R},
    {"present_temperature",         63,  U8,   R},
    {"status",                      65,  U8,   R},
    {"moving",                      66,  U8,   R,      Bool},
};
}  // namespace scs0009

// Descriptor putting the SCS0009 table in the Feetech family, the one model here outside the
// Dynamixel families, under the name Scs0009PyController; scs0009.cpp instantiates
// controller::python_class with it.
inline constexpr Model kScs0009{"Scs0009PyController", Family::Feetech, scs0009::kRegisters};

}  // namespace motorbus
