// Tarvix 2-axis actuator with FOC firmware (Protocol 1.0) register map.
#pragma once

#include "motorbus/servo/model.hpp"

namespace motorbus {

namespace tarvix2d_foc {
using enum RawType;
using enum Access;
using enum Conversion;

// Here addresses are byte offsets with aliases. velocity_pid is Pid3F32, 12 bytes from 18 to 29,
// exactly covering velocity_p_gain, velocity_i_gain and velocity_d_gain at 18, 22 and 26, so the
// gain set and each single gain reach the same bytes. angle_pid at 38, imu_acc at 119 and imu_gyro
// at 131 overlay their parts the same way. addresses_ascend only forbids a decrease, so an alias
// may repeat an address but the table must never step back. system_check is write-only, so it gets
// only write and sync_write methods.
inline constexpr Register kRegisters[] = {
    //  name                               addr  type      access
    {"model_number",                        0,  U16,      R},
    {"firmware_version",                    6,  U8,       R},
    {"id",                                  7,  U8,       RW},
    {"system_check",                        8,  U8,       W},
    {"voltage_limit",                      10,  F32,      RW},
    {"intensity_limit",                    14,  F32,      RW},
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
    {"angle_velocity_limit",               50,  F32,      RW},
    {"temperature_limit",                  54,  F32,      RW},
    {"torque_enable",                      58,  U8,       RW},
    {"ring_sensor_goal_position",          59,  F32,      RW},
    {"center_sensor_goal_position",        63,  F32,      RW},
    {"sensor_ring_present_position",       67,  F32,      R},
    {"sensor_center_present_position",     71,  F32,      R},
    {"motor_a_goal_position",              75,  F32,      RW},
    {"motor_b_goal_position",              79,  F32,      RW},
    {"motor_a_present_position",           83,  F32,      R},
    {"motor_b_present_position",           87,  F32,      R},
    {"motor_a_present_velocity",           91,  F32,      R},
    {"motor_b_present_velocity",           95,  F32,      R},
    {"motor_a_present_load",               99,  F32,      R},
    {"motor_b_present_load",              103,  F32,      R},
    {"motor_a_present_temperature",       107,  F32,      R},
    {"motor_b_present_temperature",       111,  F32,      R},
    {"imu_acc",                           119,  Xyz3F32,  R},
    {"imu_acc_x",                         119,  F32,      R},
    {"imu_acc_y",                         123,  F32,      R},
    {"imu_acc_z",                         127,  F32,      R},
    {"imu_gyro",                          131,  Xyz3F32,  R},
    {"imu_gyro_x",                        131,  F32,      R},
    {"imu_gyro_y",                        135,  F32,      R},
    {"imu_gyro_z",                        139,  F32,      R},
    {"imu_temperature",                   143,  F32,      R},
    {"motor_a_current_phase_u",           143,  F32,      R},
    {"motor_a_current_phase_v",           147,  F32,      R},
    {"motor_a_current_phase_w",           151,  F32,      R},
    {"motor_a_dc_current",                155,  F32,      R},
    {"debug_float_1",                     159,  F32,      RW},
    {"motors_drivers_states",             159,  U8,       R},
    {"debug_float_2",                     163,  F32,      RW},
    {"debug_float_3",                     167,  F32,      RW},
};
}  // namespace tarvix2d_foc

// Binds this table to Family::DynamixelV1. No register in it has a conversion, so every type
// Python sees comes from the raw type alone: F32 as float, Pid3F32 as Pid, Xyz3F32 as dict[str,
// float], and integer registers such as torque_enable as int.
inline constexpr Model kTarvix2dFoc{"Tarvix2dFocPyController", Family::DynamixelV1, tarvix2d_foc::kRegisters};

}  // namespace motorbus
