"""Xl330PyController configuration registers (addresses 0 to 63) on a fake Protocol 2.0 bus.

Every packet is checked byte for byte: either against the hex dumps worked out
by hand, or against the fake bus's own packet builder for the table-driven cases.
The methods each register has, and the bytes each form moves, are checked from
the register table in test_register_tables.py.
"""

import math

import pytest

from dynamixel_servos import XL330, h
from fakebus import WRITE, instruction_packet
from servo_helpers import assert_nothing_sent, decode, u16, wire


# Two names for one register each.
ALIASES = [("torque_limit", "current_limit"), ("moving_speed", "velocity_limit")]


@pytest.fixture
def Controller():
    return XL330


# --- single reads --------------------------------------------------------------


@pytest.mark.parametrize(
    "method, servo_id, addr, memory, packet, expected",
    [
        ("read_id", 1, 7, "01", "FF FF FD 00 01 07 00 02 07 00 01 00 22 B7", [1]),
        ("read_homing_offset", 3, 20, "FF FF FF FF", "FF FF FD 00 03 07 00 02 14 00 04 00 28 F5", [-1]),
    ],
)
def test_read_sends_the_exact_instruction(rig, method, servo_id, addr, memory, packet, expected):
    bus, controller, servos = rig
    servos[servo_id].set(addr, h(memory))

    assert getattr(controller, method)(servo_id) == expected
    assert wire(bus) == [h(packet)]


@pytest.mark.parametrize("first, second", ALIASES)
def test_alias_reads_send_identical_packets_and_agree(rig, first, second):
    bus, controller, servos = rig
    servos[1].set(38, h("75 03"))
    servos[1].set(44, h("C8 00 00 00"))

    first_result = getattr(controller, f"read_{first}")(1)
    first_packets = wire(bus)
    bus.clear()
    second_result = getattr(controller, f"read_{second}")(1)

    assert wire(bus) == first_packets
    assert first_result == second_result != [0]


# --- single writes -------------------------------------------------------------


@pytest.mark.parametrize(
    "method, servo_id, value, packet",
    [
        ("write_id", 1, 5, "FF FF FD 00 01 06 00 03 07 00 05 AC E3"),
        ("write_pwm_limit", 1, 885, "FF FF FD 00 01 07 00 03 24 00 75 03 5A 33"),
        ("write_homing_offset", 3, -1024, "FF FF FD 00 03 09 00 03 14 00 00 FC FF FF 91 C5"),
        ("write_moving_speed", 1, 200, "FF FF FD 00 01 09 00 03 2C 00 C8 00 00 00 9C 69"),
        ("write_velocity_limit", 1, 200, "FF FF FD 00 01 09 00 03 2C 00 C8 00 00 00 9C 69"),
    ],
)
def test_write_sends_the_exact_instruction(rig, method, servo_id, value, packet):
    bus, controller, servos = rig
    assert getattr(controller, method)(servo_id, value) is None
    assert wire(bus) == [h(packet)]


def test_write_by_keyword_matches_write_by_position(rig):
    bus, controller, servos = rig
    controller.write_pwm_limit(1, 885)
    by_position = wire(bus)
    bus.clear()
    controller.write_pwm_limit(value=885, id=1)
    assert wire(bus) == by_position


@pytest.mark.parametrize(
    "method, addr, data",
    [
        ("write_homing_offset", 20, "FF FF FD 01"),
        ("write_moving_threshold", 24, "00 FF FF FD"),
    ],
)
def test_register_write_stuffs_the_header_sequence_and_the_servo_gets_the_original(rig, method, addr, data):
    bus, controller, servos = rig
    value = decode("i32" if method == "write_homing_offset" else "u32", h(data))

    getattr(controller, method)(1, value)

    packet = wire(bus)[0]
    assert packet == instruction_packet("v2", 1, WRITE, u16(addr) + h(data))
    assert h("FF FF FD FD") in packet[7:]
    assert servos[1].get(addr, 4) == h(data)


# --- sync reads ----------------------------------------------------------------


@pytest.mark.parametrize("first, second", ALIASES)
def test_alias_sync_reads_send_identical_packets_and_agree(rig, first, second):
    bus, controller, servos = rig
    for servo_id, servo in servos.items():
        servo.set(38, u16(100 * servo_id))
        servo.set(44, (1000 * servo_id).to_bytes(4, "little"))

    first_result = getattr(controller, f"sync_read_{first}")([1, 2, 3])
    first_packets = wire(bus)
    bus.clear()

    assert getattr(controller, f"sync_read_{second}")([1, 2, 3]) == first_result
    assert wire(bus) == first_packets


# --- sync writes ---------------------------------------------------------------


@pytest.mark.parametrize("first, second", ALIASES)
def test_alias_sync_writes_send_identical_packets(rig, first, second):
    bus, controller, servos = rig
    getattr(controller, f"sync_write_{first}")([1, 2], [300, 400])
    first_packets = wire(bus)
    bus.clear()
    getattr(controller, f"sync_write_{second}")([1, 2], [300, 400])
    assert wire(bus) == first_packets


# --- position limits in radians ------------------------------------------------

POSITION_LIMITS = [pytest.param("max_position_limit", 48, id="max"), pytest.param("min_position_limit", 52, id="min")]


@pytest.mark.parametrize("name, addr", POSITION_LIMITS)
@pytest.mark.parametrize(
    "memory, radians, raw",
    [
        ("00 08 00 00", 0.0, 2048),
        ("00 00 00 00", -3.141592653589793, 0),
        ("FF 0F 00 00", 3.1400586728019073, 4095),
        ("00 04 00 00", -1.5707963267948966, 1024),
        ("FF FF FF FF", -3.143126634377679, -1),
    ],
)
def test_position_limit_reads_in_radians_and_raw_steps(rig, name, addr, memory, radians, raw):
    bus, controller, servos = rig
    servos[1].set(addr, h(memory))
    assert getattr(controller, f"read_{name}")(1) == [radians]
    assert getattr(controller, f"read_raw_{name}")(1) == [raw]


@pytest.mark.parametrize("name, addr", POSITION_LIMITS)
@pytest.mark.parametrize(
    "radians, raw",
    [
        (0.0, 2048),
        (1.5707963267948966, 3072),
        (3, 4003),
        (math.pi, 4096),
        (-4.0, -559),
        (-3.138524692014022, 1),  # truncated toward zero, not rounded
        (1e10, 2147483647),
        (-1e10, -2147483648),
    ],
)
def test_position_limit_write_converts_radians_to_truncated_steps(rig, name, addr, radians, raw):
    bus, controller, servos = rig
    getattr(controller, f"write_{name}")(1, radians)
    data = raw.to_bytes(4, "little", signed=True)
    assert wire(bus) == [instruction_packet("v2", 1, WRITE, u16(addr) + data)]
    assert servos[1].get(addr, 4) == data


@pytest.mark.parametrize(
    "call, packet",
    [
        (lambda c: c.read_max_position_limit(1), "FF FF FD 00 01 07 00 02 30 00 04 00 2B 85"),
        (lambda c: c.read_min_position_limit(1), "FF FF FD 00 01 07 00 02 34 00 04 00 28 55"),
        (lambda c: c.write_max_position_limit(1, 0.0), "FF FF FD 00 01 09 00 03 30 00 00 08 00 00 03 E9"),
        (lambda c: c.write_raw_min_position_limit(3, -1), "FF FF FD 00 03 09 00 03 34 00 FF FF FF FF A4 49"),
        (lambda c: c.sync_read_max_position_limit([1, 2]), "FF FF FD 00 FE 09 00 82 30 00 04 00 01 02 70 9A"),
        (lambda c: c.sync_read_raw_max_position_limit([1, 2]), "FF FF FD 00 FE 09 00 82 30 00 04 00 01 02 70 9A"),
        (lambda c: c.sync_write_max_position_limit([1, 2], [0.0, 3.141592653589793]),
         "FF FF FD 00 FE 11 00 83 30 00 04 00 01 00 08 00 00 02 00 10 00 00 CC 09"),
    ],
    ids=["read-max", "read-min", "write-max", "write-raw-min", "sync-read", "sync-read-raw", "sync-write"],
)
def test_position_limit_sends_the_exact_instruction(rig, call, packet):
    bus, controller, servos = rig
    call(controller)
    assert wire(bus) == [h(packet)]


@pytest.mark.parametrize("name, addr", POSITION_LIMITS)
def test_position_limit_sync_reads_decode_each_servo(rig, name, addr):
    bus, controller, servos = rig
    servos[1].set(addr, h("00 08 00 00"))
    servos[2].set(addr, h("FF FF FF FF"))
    servos[3].set(addr, h("FF 0F 00 00"))

    assert getattr(controller, f"sync_read_{name}")([2, 3, 1]) == [-3.143126634377679, 3.1400586728019073, 0.0]
    assert getattr(controller, f"sync_read_raw_{name}")([2, 3, 1]) == [-1, 4095, 2048]


@pytest.mark.parametrize("name, addr", POSITION_LIMITS)
def test_position_limit_sync_writes_store_radians_and_raw_steps(rig, name, addr):
    bus, controller, servos = rig
    getattr(controller, f"sync_write_{name}")([1, 2], [-4.0, 1e10])
    wire(bus)
    assert servos[1].get(addr, 4) == (-559).to_bytes(4, "little", signed=True)
    assert servos[2].get(addr, 4) == h("FF FF FF 7F")

    bus.clear()
    getattr(controller, f"sync_write_raw_{name}")([1, 2], [-1, -2147483648])
    wire(bus)
    assert servos[1].get(addr, 4) == h("FF FF FF FF")
    assert servos[2].get(addr, 4) == h("00 00 00 80")


@pytest.mark.parametrize("bad", [math.nan, math.inf, -math.inf], ids=["nan", "inf", "-inf"])
@pytest.mark.parametrize(
    "call",
    [
        lambda c, bad: c.write_max_position_limit(1, bad),
        lambda c, bad: c.write_min_position_limit(1, bad),
        lambda c, bad: c.sync_write_max_position_limit([1, 2], [0.0, bad]),
        lambda c, bad: c.sync_write_min_position_limit([1], [bad]),
    ],
    ids=["write-max", "write-min", "sync-write-max", "sync-write-min"],
)
def test_position_limit_refuses_a_non_finite_radian_value_and_sends_nothing(rig, call, bad):
    bus, controller, servos = rig
    with pytest.raises(ValueError):
        call(controller, bad)
    assert_nothing_sent(bus)


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda c: c.write_max_position_limit(1, "1.0"), TypeError, r"^argument 'value'"),
        (lambda c: c.write_raw_max_position_limit(1, 1.0), TypeError, r"^argument 'value'"),
        (lambda c: c.write_raw_min_position_limit(1, 2147483648), OverflowError, None),
        (lambda c: c.sync_write_raw_max_position_limit([1], [-2147483649]), OverflowError, None),
        (lambda c: c.sync_write_max_position_limit([1], (0.0,)), TypeError, r"^argument 'values'"),
    ],
    ids=["text-radians", "float-raw", "raw-overflow", "sync-raw-overflow", "tuple-values"],
)
def test_position_limit_argument_errors_send_nothing(rig, call, error, message):
    bus, controller, servos = rig
    with pytest.raises(error, match=message):
        call(controller)
    assert_nothing_sent(bus)
