"""What the Feetech controller tests share: the four classes, their register
tables and the packets of the fake bus."""

import math

import pytest

import motorbus
from fakebus import instruction_packet
from servo_helpers import assert_nothing_sent, wire

SM40BL = motorbus.Sm40BlPyController
STS3025BL = motorbus.Sts3025BlPyController
STS3215 = motorbus.Sts3215PyController
SCS0009 = motorbus.Scs0009PyController

# The STS and SM servos share one control table but for two firmware registers.
STS_SM = [
    pytest.param(SM40BL, id="sm40bl"),
    pytest.param(STS3025BL, id="sts3025bl"),
    pytest.param(STS3215, id="sts3215"),
]
SCS = [pytest.param(SCS0009, id="scs0009")]
FEETECH = STS_SM + SCS

BROADCAST = 0xFE
h = bytes.fromhex
PI = 3.141592653589793
TWO_PI = 6.283185307179586

OUT_OF_RANGE = r"^out of range integral type conversion attempted$"
NOT_PREFIXED = r"^(?!argument)"
TOO_LONG = r"^Instruction too long: 254 parameter bytes, the protocol allows at most 253$"

# name, address, raw type, writable, conversion (None for a plain register)
STS_SM_REGISTERS = [
    ("firmware_main_version", 0, "u8", False, None),
    ("firmware_sub_version", 1, "u8", False, None),
    ("model", 3, "u16", False, None),
    ("id", 5, "u8", True, None),
    ("baudrate", 6, "u8", True, None),
    ("return_delay_time", 7, "u8", True, None),
    ("response_status_level", 8, "u8", True, None),
    ("min_angle_limit", 9, "u16", True, "sign-magnitude"),
    ("max_angle_limit", 11, "u16", True, "sign-magnitude"),
    ("max_temperature_limit", 13, "u8", True, None),
    ("max_voltage_limit", 14, "u8", True, None),
    ("min_voltage_limit", 15, "u8", True, None),
    ("max_torque_limit", 16, "u16", True, None),
    ("phase", 18, "u8", True, None),
    ("unloading_condition", 19, "u8", True, None),
    ("led_alarm_condition", 20, "u8", True, None),
    ("p_coefficient", 21, "u8", True, None),
    ("d_coefficient", 22, "u8", True, None),
    ("i_coefficient", 23, "u8", True, None),
    ("minimum_startup_force", 24, "u16", True, None),
    ("cw_dead_zone", 26, "u8", True, None),
    ("ccw_dead_zone", 27, "u8", True, None),
    ("protection_current", 28, "u16", True, None),
    ("angular_resolution", 30, "u8", True, None),
    ("offset", 31, "u16", True, "sign-magnitude"),
    ("mode", 33, "u8", True, None),
    ("protective_torque", 34, "u8", True, None),
    ("protection_time", 35, "u8", True, None),
    ("overload_torque", 36, "u8", True, None),
    ("speed_closed_loop_p_coefficient", 37, "u8", True, None),
    ("over_current_protection_time", 38, "u8", True, None),
    ("velocity_closed_loop_i_coefficient", 39, "u8", True, None),
    ("torque_enable", 40, "u8", True, "bool"),
    ("acceleration", 41, "u8", True, None),
    ("goal_position", 42, "i16", True, "radians"),
    ("goal_time", 44, "u16", True, None),
    ("goal_speed", 46, "u16", True, "speed"),
    ("torque_limit", 48, "u16", True, None),
    ("lock", 55, "u8", True, "bool"),
    ("present_position", 56, "u16", False, "mask12"),
    ("present_speed", 58, "u16", False, "sign15"),
    ("present_load", 60, "u16", False, "sign10"),
    ("present_voltage", 62, "u8", False, None),
    ("present_temperature", 63, "u8", False, None),
    ("status", 65, "u8", False, None),
    ("moving", 66, "u8", False, "bool"),
    ("present_current", 69, "u16", False, None),
    ("maximum_acceleration", 85, "u16", True, None),
]
# STS3215 lacks these two, at addresses 0 and 1; the other classes' tables are the same.
FIRMWARE_REGISTERS = {"firmware_main_version", "firmware_sub_version"}

# The SCS0009 keeps its two-byte converted registers high byte first; the raw
# forms move them as a little-endian integer all the same.
SCS0009_REGISTERS = [
    ("model", 3, "u16", False, None),
    ("id", 5, "u8", True, None),
    ("baudrate", 6, "u8", True, None),
    ("return_delay_time", 7, "u8", True, None),
    ("response_status_level", 8, "u8", True, None),
    ("min_angle_limit", 9, "i16", True, "radians"),
    ("max_angle_limit", 11, "i16", True, "radians"),
    ("max_temperature_limit", 13, "u8", True, None),
    ("max_voltage_limit", 14, "u8", True, None),
    ("min_voltage_limit", 15, "u8", True, None),
    ("max_torque_limit", 16, "u16", True, "percent"),
    ("phase", 18, "u8", True, None),
    ("unloading_condition", 19, "u8", True, None),
    ("led_alarm_condition", 20, "u8", True, None),
    ("p_coefficient", 21, "u8", True, None),
    ("d_coefficient", 22, "u8", True, None),
    ("i_coefficient", 23, "u8", True, None),
    ("minimum_startup_force", 24, "u16", True, "big-endian"),
    ("cw_dead_zone", 26, "u8", True, None),
    ("ccw_dead_zone", 27, "u8", True, None),
    ("hysteresis_loop", 27, "u8", True, None),
    ("protective_torque", 37, "u8", True, None),
    ("protection_time", 38, "u8", True, None),
    ("overload_torque", 39, "u8", True, None),
    ("torque_enable", 40, "u8", True, None),
    ("goal_position", 42, "i16", True, "radians"),
    ("goal_time", 44, "u16", True, "big-endian"),
    ("goal_speed", 46, "u16", True, "speed"),
    ("lock", 48, "u8", True, "bool"),
    ("present_position", 56, "i16", False, "radians"),
    ("present_speed", 58, "u16", False, "speed"),
    ("present_load", 60, "u16", False, "load"),
    ("present_voltage", 62, "u8", False, None),
    ("present_temperature", 63, "u8", False, None),
    ("status", 65, "u8", False, None),
    ("moving", 66, "u8", False, "bool"),
]

# Values whose bytes all differ, so a wrong width or byte order shows.
SAMPLE = {"u8": 0xA7, "u16": 0xBEEF, "i16": -0x4111}
OTHER_SAMPLE = {"u8": 0x3C, "u16": 0x1234, "i16": 0x1234}


def registers(cls):
    """The register rows of `cls`'s control table."""
    if cls is SCS0009:
        return SCS0009_REGISTERS
    if cls is STS3215:
        return [row for row in STS_SM_REGISTERS if row[0] not in FIRMWARE_REGISTERS]
    return STS_SM_REGISTERS


def for_classes(family, rows):
    """Each row once per class of `family`, the class first; a row is a tuple
    of values, or a `pytest.param` to keep its id and marks."""
    crossed = []
    for controller in family:
        (cls,) = controller.values
        for index, case in enumerate(rows):
            if not hasattr(case, "marks"):
                name = next((value for value in case if isinstance(value, str)), "case")
                case = pytest.param(*case, id=f"{name}-{index}")
            crossed.append(pytest.param(cls, *case.values, id=f"{controller.id}-{case.id}", marks=case.marks))
    return crossed


def cases(prefix, rows, ids):
    """A table's rows as parameter sets named `prefix`-id, so tables from several
    sections can feed one test."""
    return [pytest.param(*row, id=f"{prefix}-{case_id}") for row, case_id in zip(rows, ids, strict=True)]


def register_cases(writable_only=False):
    """Every register of every class as (class, name, address, raw type, writable, conversion)."""
    return [
        pytest.param(cls, *row, id=f"{controller.id}-{row[0]}")
        for controller in FEETECH
        for cls in controller.values
        for row in registers(cls)
        if row[3] or not writable_only
    ]


def packet(servo_id, instruction, params=b""):
    return instruction_packet("feetech", servo_id, instruction, params)


def is_negative_zero(value):
    return value == 0.0 and math.copysign(1.0, value) < 0


class Floaty:
    """Not a number type, but convertible to a float."""

    def __init__(self, value):
        self.value = value

    def __float__(self):
        return self.value


def exact_instruction_test(cases):
    """A test that makes each `(call, wire_bytes)` case's call on the rig's
    controller and expects exactly that one packet, given in hex."""

    @pytest.mark.parametrize("call, wire_bytes", cases)
    def test(rig, call, wire_bytes):
        bus, controller, servos = rig
        call(controller)
        assert wire(bus) == [h(wire_bytes)]

    return test


def refused_argument_test(cases):
    """A test that expects each `(call, error, message)` case's call to raise
    `error` with a text matching `message` and to send nothing."""

    @pytest.mark.parametrize("call, error, message", cases)
    def test(rig, call, error, message):
        bus, controller, servos = rig
        with pytest.raises(error, match=message):
            call(controller)
        assert_nothing_sent(bus)

    return test
