"""MxPyController (MX servos, Dynamixel Protocol 1.0) on a fake bus.

Packets are checked byte for byte, either against hex dumps worked out by hand
or against the fake bus's own packet builder for the table-driven cases.
The MX table differs from the AX one in ways a copied table would miss: signed
positions, a signed multi-turn offset, PID gains where AX has compliance
settings, and a register (goal_acceleration) far past the others. What MX shares
with AX is in test_protocol1_classes.py, the register table in test_register_tables.py.
"""

import math

import pytest

from dynamixel_servos import BROADCAST, MX, h
from fakebus import SYNC_WRITE, WRITE, Params, Raw, instruction_packet
from servo_helpers import wire


# The registers converted to radians, whose raw_ forms move the signed steps.
ANGLE_REGISTERS = [
    pytest.param(name, addr, id=name)
    for name, addr in [("cw_angle_limit", 6), ("ccw_angle_limit", 8), ("goal_position", 30), ("present_position", 36)]
]
WRITABLE_ANGLE_REGISTERS = ANGLE_REGISTERS[:3]


# Converted reads: the register's two bytes -> radians.
DECODED = [
    pytest.param("00 08", 0.0, 2048, id="centre"),
    pytest.param("00 00", -3.141592653589793, 0, id="zero-steps"),
    pytest.param("01 00", -3.1400586728019073, 1, id="one-step"),
    pytest.param("00 04", -1.5707963267948966, 1024, id="quarter"),
    pytest.param("00 0C", 1.5707963267948966, 3072, id="three-quarters"),
    pytest.param("FF 0F", 3.1400586728019073, 4095, id="last-step-of-a-turn"),
    pytest.param("00 10", 3.141592653589793, 4096, id="full-turn"),
    pytest.param("54 00", -3.012738267407399, 84, id="84-steps"),
    pytest.param("FF FF", -3.143126634377679, -1, id="minus-one-step"),
    pytest.param("00 80", -53.40707511102649, -32768, id="most-negative"),
    pytest.param("FF 7F", 47.12235582305901, 32767, id="most-positive"),
]

# Converted writes: radians -> the two data bytes (truncated toward zero, saturated to i16).
ENCODED = [
    pytest.param(0.0, "00 08", id="zero"),
    pytest.param(-0.0, "00 08", id="negative-zero"),
    pytest.param(math.pi, "00 10", id="pi"),
    pytest.param(-math.pi, "00 00", id="minus-pi"),
    pytest.param(1.0, "8B 0A", id="one"),
    pytest.param(-1.0, "74 05", id="minus-one"),
    pytest.param(3.0, "A3 0F", id="three"),
    pytest.param(-3.2, "DA FF", id="below-minus-pi-goes-negative"),
    pytest.param(-3.138524692014022, "01 00", id="step-1-truncates"),
    pytest.param(47.2, "FF 7F", id="saturates-high"),
    pytest.param(100.0, "FF 7F", id="100-saturates"),
    pytest.param(-100.0, "00 80", id="saturates-low"),
    pytest.param(0, "00 08", id="int"),
]


@pytest.fixture
def Controller():
    return MX


# --- single writes ---------------------------------------------------------------


def test_write_returns_none_on_the_exact_reply_even_when_it_flags_an_error(rig):
    bus, controller, servos = rig
    bus.script(1, Raw(h("FF FF 01 02 00 FC")), Raw(h("FF FF 01 02 02 FA")))
    assert controller.write_goal_position(1, 0.0) is None
    # An angle-limit error in the status is not reported.
    assert controller.write_goal_position(1, 1.0) is None
    assert servos[1].get(30, 2) == h("8B 0A")


# --- sync reads ------------------------------------------------------------------


def test_sync_read_of_a_repeated_id_sends_it_twice_and_reads_two_replies(rig):
    bus, controller, servos = rig
    bus.script(3, Params(b"\x07"))
    assert controller.sync_read_led([3, 3]) == [7, 0]
    assert wire(bus) == [h("FF FF FE 06 82 19 01 03 03 59")]


# --- angle registers in radians ----------------------------------------------------


@pytest.mark.parametrize("name, addr", ANGLE_REGISTERS)
@pytest.mark.parametrize("memory, radians, raw", DECODED)
def test_angle_register_reads_radians_over_the_whole_i16_range(rig, name, addr, memory, radians, raw):
    bus, controller, servos = rig
    servos[1].set(addr, h(memory))
    assert getattr(controller, f"read_{name}")(1) == [radians]
    assert getattr(controller, f"read_raw_{name}")(1) == [raw]


@pytest.mark.parametrize("name, addr", ANGLE_REGISTERS)
def test_angle_register_sync_reads_decode_each_servo_in_order(rig, name, addr):
    bus, controller, servos = rig
    servos[1].set(addr, h("00 08"))
    servos[2].set(addr, h("FF FF"))
    servos[3].set(addr, h("FF 0F"))

    assert getattr(controller, f"sync_read_{name}")([2, 3, 1]) == [
        -3.143126634377679, 3.1400586728019073, 0.0]
    assert getattr(controller, f"sync_read_raw_{name}")([2, 3, 1]) == [-1, 4095, 2048]


@pytest.mark.parametrize("name, addr", WRITABLE_ANGLE_REGISTERS)
@pytest.mark.parametrize("radians, data", ENCODED)
def test_angle_register_write_converts_radians_to_truncated_saturated_steps(rig, name, addr, radians, data):
    bus, controller, servos = rig
    getattr(controller, f"write_{name}")(1, radians)
    assert wire(bus) == [instruction_packet("v1", 1, WRITE, bytes([addr]) + h(data))]
    assert servos[1].get(addr, 2) == h(data)


@pytest.mark.parametrize("name, addr", WRITABLE_ANGLE_REGISTERS)
def test_angle_register_sync_write_converts_each_value(rig, name, addr):
    bus, controller, servos = rig
    radians = [value.values[0] for value in ENCODED]
    data = [h(value.values[1]) for value in ENCODED]
    ids = [1 + i % 3 for i in range(len(radians))]

    getattr(controller, f"sync_write_{name}")(ids, radians)

    entries = b"".join(bytes([servo_id]) + raw for servo_id, raw in zip(ids, data))
    assert wire(bus) == [instruction_packet("v1", BROADCAST, SYNC_WRITE, bytes([addr, 2]) + entries)]


@pytest.mark.parametrize(
    "raw, stored",
    [(2, 1), (1000, 999), (-2, -1), (0, 0), (1024, 1024), (2048, 2048), (3072, 3072), (4094, 4094), (4095, 4095)],
)
def test_angle_read_written_back_lands_on_the_same_step_or_one_toward_zero(rig, raw, stored):
    bus, controller, servos = rig
    servos[1].set(30, raw.to_bytes(2, "little", signed=True))
    (radians,) = controller.read_goal_position(1)
    controller.write_goal_position(1, radians)
    assert servos[1].get(30, 2) == stored.to_bytes(2, "little", signed=True)
