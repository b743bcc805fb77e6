"""What the tests of the two FOC classes share: their register tables, register
images, and the Pid objects read through a controller."""

import math
import struct
import types
from dataclasses import dataclass

import pytest

import motorbus
from fakebus import REPLY_TIMEOUT, FakeBus
from servo_helpers import WIDTH as INT_WIDTH
from servo_helpers import decode as decode_int

BROADCAST = 0xFE
h = bytes.fromhex
ns = types.SimpleNamespace

# name, address, raw type, access
# Both boards keep their two control loops, gains and filters, at 18 to 49.
CONTROL_LOOPS = [
    ("velocity_pid", 18, "pid", "RW"),
    ("velocity_p_gain", 18, "f32", "RW"),
    ("velocity_i_gain", 22, "f32", "RW"),
    ("velocity_d_gain", 26, "f32", "RW"),
    ("velocity_out_ramp", 30, "f32", "RW"),
    ("velocity_low_pass_filter", 34, "f32", "RW"),
    ("angle_pid", 38, "pid", "RW"),
    ("angle_p_gain", 38, "f32", "RW"),
    ("angle_i_gain", 42, "f32", "RW"),
    ("angle_d_gain", 46, "f32", "RW"),
]

REGISTERS_2D = [
    ("model_number", 0, "u16", "R"),
    ("firmware_version", 6, "u8", "R"),
    ("id", 7, "u8", "RW"),
    ("system_check", 8, "u8", "W"),
    ("voltage_limit", 10, "f32", "RW"),
    ("intensity_limit", 14, "f32", "RW"),
    *CONTROL_LOOPS,
    ("angle_velocity_limit", 50, "f32", "RW"),
    ("temperature_limit", 54, "f32", "RW"),
    ("torque_enable", 58, "u8", "RW"),
    ("ring_sensor_goal_position", 59, "f32", "RW"),
    ("center_sensor_goal_position", 63, "f32", "RW"),
    ("sensor_ring_present_position", 67, "f32", "R"),
    ("sensor_center_present_position", 71, "f32", "R"),
    ("motor_a_goal_position", 75, "f32", "RW"),
    ("motor_b_goal_position", 79, "f32", "RW"),
    ("motor_a_present_position", 83, "f32", "R"),
    ("motor_b_present_position", 87, "f32", "R"),
    ("motor_a_present_velocity", 91, "f32", "R"),
    ("motor_b_present_velocity", 95, "f32", "R"),
    ("motor_a_present_load", 99, "f32", "R"),
    ("motor_b_present_load", 103, "f32", "R"),
    ("motor_a_present_temperature", 107, "f32", "R"),
    ("motor_b_present_temperature", 111, "f32", "R"),
    ("imu_acc", 119, "xyz", "R"),
    ("imu_acc_x", 119, "f32", "R"),
    ("imu_acc_y", 123, "f32", "R"),
    ("imu_acc_z", 127, "f32", "R"),
    ("imu_gyro", 131, "xyz", "R"),
    ("imu_gyro_x", 131, "f32", "R"),
    ("imu_gyro_y", 135, "f32", "R"),
    ("imu_gyro_z", 139, "f32", "R"),
    ("imu_temperature", 143, "f32", "R"),
    ("motor_a_current_phase_u", 143, "f32", "R"),
    ("motor_a_current_phase_v", 147, "f32", "R"),
    ("motor_a_current_phase_w", 151, "f32", "R"),
    ("motor_a_dc_current", 155, "f32", "R"),
    ("debug_float_1", 159, "f32", "RW"),
    ("motors_drivers_states", 159, "u8", "R"),
    ("debug_float_2", 163, "f32", "RW"),
    ("debug_float_3", 167, "f32", "RW"),
]

REGISTERS_3D = [
    ("model_number", 0, "u16", "R"),
    ("firmware_version", 6, "u8", "R"),
    ("id", 7, "u8", "RW"),
    ("system_check", 8, "u8", "W"),
    ("voltage_limit", 10, "f32", "RW"),
    *CONTROL_LOOPS,
    ("top_current_phase_a", 47, "f32", "R"),
    ("angle_velocity_limit", 50, "f32", "RW"),
    ("top_current_phase_b", 51, "f32", "R"),
    ("top_dc_current", 55, "f32", "R"),
    ("torque_enable", 58, "u8", "RW"),
    ("goal_position", 59, "disk", "RW"),
    ("top_goal_position", 59, "f32", "RW"),
    ("middle_goal_position", 63, "f32", "RW"),
    ("bottom_goal_position", 67, "f32", "RW"),
    ("present_position", 71, "disk", "RW"),
    ("top_present_position", 71, "f32", "RW"),
    ("middle_present_position", 75, "f32", "RW"),
    ("bottom_present_position", 79, "f32", "RW"),
    ("motors_drivers_states", 159, "u8", "R"),
    ("top_present_hall", 160, "f32", "R"),
    ("middle_present_hall", 164, "f32", "R"),
    ("bottom_present_hall", 168, "f32", "R"),
]


@dataclass(frozen=True)
class Foc:
    cls: type
    registers: list
    other: type  # the other FOC class
    label: str


FOC_2D = Foc(motorbus.Tarvix2dFocPyController, REGISTERS_2D, motorbus.Tarvix3dFocPyController, "2d")
FOC_3D = Foc(motorbus.Tarvix3dFocPyController, REGISTERS_3D, motorbus.Tarvix2dFocPyController, "3d")
FOCS = [pytest.param(FOC_2D, id="2d"), pytest.param(FOC_3D, id="3d")]

WIDTH = {**INT_WIDTH, "f32": 4, "pid": 12, "xyz": 12, "disk": 12}
TYPE_NAME = {"u8": "u8", "u16": "u16", "f32": "f32", "pid": "Pid", "disk": "DiskValue::<f32>"}
FIELDS = {"xyz": ("x", "y", "z"), "disk": ("top", "middle", "bottom")}

# Register images whose bytes differ, so a wrong width, address or byte order shows.
# The f32 images are -3.14, 11.1 and 0.1 in binary32.
SAMPLE = {"u8": h("A7"), "u16": h("EF BE"), "f32": h("C3 F5 48 C0"),
          "pid": h("C3 F5 48 C0 9A 99 31 41 CD CC CC 3D")}
OTHER_SAMPLE = {"u8": h("3C"), "u16": h("34 12"), "f32": h("9A 99 31 41"),
                "pid": h("CD CC CC 3D C3 F5 48 C0 9A 99 31 41")}
for _kind in FIELDS:
    SAMPLE[_kind], OTHER_SAMPLE[_kind] = SAMPLE["pid"], OTHER_SAMPLE["pid"]

COMMON_METHODS = {"ping", "reboot", "factory_reset", "read_raw_data", "write_raw_data",
                  "sync_read_raw_data", "sync_write_raw_data"}
OUT_OF_RANGE = r"^out of range integral type conversion attempted$"


def register_rows(focs, *, access=None, kinds=None):
    """The register rows of these classes, each led by its class, as test parameters."""
    return [pytest.param(foc, *row, id=f"{foc.label}-{row[0]}") for foc in focs for row in foc.registers
            if (access is None or access in row[3]) and (kinds is None or row[2] in kinds)]


def f32(data):
    return struct.unpack("<f", data)[0]


def read_value(kind, data):
    """What a read returns for a register image."""
    if kind in ("u8", "u16"):
        return decode_int(kind, data)
    if kind == "f32":
        return f32(data)
    return {field: f32(data[4 * i: 4 * i + 4]) for i, field in enumerate(FIELDS[kind])}


def value_of(kind, data):
    """What a write takes to send this image."""
    value = read_value(kind, data)
    return ns(**value) if kind == "disk" else value


def pid_from(controller, servo, data, register="velocity_pid"):
    """A Pid object holding `data`, read through `controller` from `servo`."""
    servo.set({"velocity_pid": 18, "angle_pid": 38}[register], data)
    (pid,) = getattr(controller, f"read_{register}")(servo.id)
    return pid


def foreign_pid(cls):
    """A Pid made by another Tarvix class, read on a bus of its own."""
    with FakeBus("v1") as bus:
        bus.add_servo(1)
        controller = cls(bus.path, 1_000_000, REPLY_TIMEOUT)
        if hasattr(controller, "read_angle_pid"):
            (pid,) = controller.read_angle_pid(1)
        else:
            # Brizel PID registers hold one Pid per motor.
            (per_motor,) = controller.read_flux_pid(1)
            pid = next(iter(per_motor.values()))
        del controller
    return pid


def conversion_error(value):
    """The interpreter's own error for turning `value` into a C double."""
    try:
        math.copysign(value, 1.0)
    except Exception as error:  # noqa: BLE001 - the error is the point
        return error
    raise AssertionError(f"{value!r} converts to a float")
