"""AxPyController (AX servos, Dynamixel Protocol 1.0) on a fake bus.

Packets are checked byte for byte, either against hex dumps worked out by hand
or against the fake bus's own packet builder for the table-driven cases.
Replies that must be exact on the wire are scripted as raw bytes. What AX shares
with MX is in test_protocol1_classes.py, the register table in test_register_tables.py.
"""

import math

import pytest

import motorbus
from dynamixel_servos import AX, BROADCAST, h
from fakebus import REPLY_TIMEOUT, SYNC_READ, SYNC_WRITE, WRITE, Params, Raw, instruction_packet
from servo_helpers import u16, wire


# The registers converted to radians, whose raw_ forms move the steps.
ANGLE_REGISTERS = [("cw_angle_limit", 6), ("ccw_angle_limit", 8), ("goal_position", 30), ("present_position", 36)]
WRITABLE_ANGLE_REGISTERS = ANGLE_REGISTERS[:3]


# Converted reads: raw steps of the register -> radians.
DECODED = [
    (0, -2.6179938779914944),
    (1, -2.6128806086985423),
    (512, 0.0),
    (1023, 2.6128806086985423),
    (1024, 2.6179938779914944),
    (65535, 332.48010923562686),
]

# Converted writes: radians -> raw steps (truncated toward zero, saturated to u16).
ENCODED = [
    pytest.param(0.0, 512, id="zero"),
    pytest.param(-0.0, 512, id="negative-zero"),
    pytest.param(1e-300, 512, id="tiny"),
    pytest.param(1.0, 707, id="one"),
    pytest.param(-1.0, 316, id="minus-one"),
    pytest.param(2.0, 903, id="two"),
    pytest.param(-2.0, 120, id="minus-two"),
    pytest.param(2.6179938779914944, 1024, id="plus-150-degrees"),
    pytest.param(-2.6179938779914944, 0, id="minus-150-degrees"),
    pytest.param(math.pi, 1126, id="pi-beyond-range"),
    pytest.param(-math.pi, 0, id="minus-pi"),
    pytest.param(-2.3674436826368397, 49, id="step-49-divides-by-the-span"),
    pytest.param(-2.6128806086985423, 0, id="step-1-truncates"),
    pytest.param(332.5, 65535, id="saturates-high"),
    pytest.param(1e10, 65535, id="1e10-saturates"),
    pytest.param(-1000.0, 0, id="-1000-saturates"),
    pytest.param(3, 1098, id="int"),
]


@pytest.fixture
def Controller():
    return AX


# --- the class -----------------------------------------------------------------


def test_class_comes_first_in_the_module_exports():
    assert motorbus.__all__[0] == "AxPyController"


# --- single writes ---------------------------------------------------------------


@pytest.mark.parametrize("reply", ["FF FF 01 02 00 FC", "FF FF 01 02 08 F4", "FF FF 01 02 FF FD"])
def test_write_returns_none_whatever_error_bits_the_reply_carries(rig, reply):
    bus, controller, servos = rig
    bus.script(1, Raw(h(reply)))
    assert controller.write_moving_speed(1, 512) is None


# --- sync reads ------------------------------------------------------------------


def test_sync_read_of_a_repeated_id_reads_one_reply_per_entry(bus_v1):
    servo = bus_v1.add_servo(5)
    servo.set(25, b"\x01")
    controller = AX(bus_v1.path, 1_000_000, REPLY_TIMEOUT)
    bus_v1.script(5, Params(b"\x07"))

    assert controller.sync_read_led([5, 5]) == [7, 1]
    assert wire(bus_v1) == [h("FF FF FE 06 82 19 01 05 05 55")]


# --- angle registers in radians ----------------------------------------------------


@pytest.mark.parametrize("name, addr", ANGLE_REGISTERS)
@pytest.mark.parametrize("raw, radians", DECODED)
def test_angle_register_reads_radians_over_the_whole_u16_range(rig, name, addr, raw, radians):
    bus, controller, servos = rig
    servos[1].set(addr, u16(raw))
    assert getattr(controller, f"read_{name}")(1) == [radians]
    assert getattr(controller, f"read_raw_{name}")(1) == [raw]


@pytest.mark.parametrize("name, addr", ANGLE_REGISTERS)
def test_angle_register_sync_reads_decode_each_servo_in_order(rig, name, addr):
    bus, controller, servos = rig
    servos[1].set(addr, u16(1023))
    servos[2].set(addr, u16(0))
    servos[3].set(addr, u16(65535))

    assert getattr(controller, f"sync_read_{name}")([2, 3, 1]) == [
        -2.6179938779914944, 332.48010923562686, 2.6128806086985423]
    assert getattr(controller, f"sync_read_raw_{name}")([2, 3, 1]) == [0, 65535, 1023]
    packet = instruction_packet("v1", BROADCAST, SYNC_READ, bytes([addr, 2, 2, 3, 1]))
    assert wire(bus, 2) == [packet, packet]


@pytest.mark.parametrize("name, addr", WRITABLE_ANGLE_REGISTERS)
@pytest.mark.parametrize("radians, raw", ENCODED)
def test_angle_register_write_converts_radians_to_truncated_saturated_steps(rig, name, addr, radians, raw):
    bus, controller, servos = rig
    getattr(controller, f"write_{name}")(1, radians)
    assert wire(bus) == [instruction_packet("v1", 1, WRITE, bytes([addr]) + u16(raw))]
    assert servos[1].get(addr, 2) == u16(raw)


@pytest.mark.parametrize("name, addr", WRITABLE_ANGLE_REGISTERS)
def test_angle_register_sync_write_converts_each_value(rig, name, addr):
    bus, controller, servos = rig
    radians = [value.values[0] for value in ENCODED]
    raws = [value.values[1] for value in ENCODED]
    ids = [1 + i % 3 for i in range(len(radians))]

    getattr(controller, f"sync_write_{name}")(ids, radians)

    entries = b"".join(bytes([servo_id]) + u16(raw) for servo_id, raw in zip(ids, raws))
    assert wire(bus) == [instruction_packet("v1", BROADCAST, SYNC_WRITE, bytes([addr, 2]) + entries)]


def test_angle_write_takes_any_object_that_converts_to_float(rig):
    bus, controller, servos = rig

    class Angle:
        def __float__(self):
            return 1.0

    controller.write_goal_position(1, Angle())
    controller.sync_write_goal_position([2], [Angle()])
    wire(bus, 2)
    assert servos[1].get(30, 2) == servos[2].get(30, 2) == u16(707)


@pytest.mark.parametrize("raw, stored", [(0, 0), (1, 0), (5, 5), (9, 8), (49, 49), (512, 512), (1023, 1023)])
def test_angle_read_written_back_lands_on_the_same_step_or_one_below(rig, raw, stored):
    bus, controller, servos = rig
    servos[1].set(30, u16(raw))
    (radians,) = controller.read_goal_position(1)
    controller.write_goal_position(1, radians)
    assert servos[1].get(30, 2) == u16(stored)
