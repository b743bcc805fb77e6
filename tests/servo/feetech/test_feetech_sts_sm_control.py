"""Sm40BlPyController, Sts3025BlPyController and Sts3215PyController control and
status registers (0x28 onwards) on a fake Feetech bus: the flags read and
written as booleans, the goal position in radians, the goal speed in rad/s with
its range check, the sign-magnitude present values and the plain control
registers. The three servos share these registers, so every test runs on each
class, except the sweeps of values through a conversion, which run on the SM40BL
alone.
"""

import numpy
import pytest

from feetech_servos import (
    NOT_PREFIXED,
    OUT_OF_RANGE,
    PI,
    STS_SM,
    TWO_PI,
    Floaty,
    cases,
    exact_instruction_test,
    h,
    is_negative_zero,
    packet,
    refused_argument_test,
)
from fakebus import WRITE, Params, Raw
from servo_helpers import assert_nothing_sent, u16, wire

# The classes share their conversions: the sweeps of values through one run on the
# first class only, which keeps the three-class run short.
on_one_class = pytest.mark.parametrize("Controller", STS_SM[:1])

WRITABLE_BOOLEANS = [pytest.param("torque_enable", 40, id="torque_enable"), pytest.param("lock", 55, id="lock")]


def i16(value):
    return value.to_bytes(2, "little", signed=True)


@pytest.fixture(params=STS_SM)
def Controller(request):
    """The class under test; a test parametrized on `Controller` itself picks it instead."""
    return request.param


# --- plain control registers ------------------------------------------------------------


PLAIN_CONTROL_PACKETS = cases(
    "plain",
    [
        (lambda c: c.read_status(1), "FF FF 01 04 02 41 01 B6"),
        (lambda c: c.write_goal_time(1, 0x1234), "FF FF 01 05 03 2C 34 12 84"),
        (lambda c: c.sync_read_goal_time([1, 2]), "FF FF FE 06 82 2C 02 01 02 48"),
        (lambda c: c.sync_write_acceleration([1, 2], [10, 20]), "FF FF FE 08 83 29 01 01 0A 02 14 2B"),
        (lambda c: c.sync_read_status([]), "FF FF FE 04 82 41 01 39"),
        (lambda c: c.sync_read_present_current([1, 2, 1]), "FF FF FE 07 82 45 02 01 02 01 2D"),
        (lambda c: c.read_maximum_acceleration(1), "FF FF 01 04 02 55 02 A1"),
    ],
    ids=["read-status", "write-goal-time", "sync-read-goal-time", "sync-write-acceleration",
         "sync-read-none", "sync-read-repeated", "last-register"],
)


@pytest.mark.parametrize(
    "method, reply, expected",
    [
        ("read_status", "FF FF 01 03 20 07 D4", [7]),
        ("read_goal_time", "FF FF 01 04 00 34 12 B4", [4660]),
        ("read_present_current", "FF FF 01 04 00 FF FF FC", [65535]),
        ("read_present_temperature", "FF FF 01 03 00 FF FC", [255]),
    ],
    ids=["error-bit-ignored", "u16", "u16-max", "u8-max"],
)
def test_plain_control_register_decodes_the_reply(rig, method, reply, expected):
    bus, controller, servos = rig
    bus.script(1, Raw(h(reply)))
    assert getattr(controller, method)(1) == expected


def test_sync_read_of_a_repeated_id_reads_a_reply_for_each_entry(rig):
    bus, controller, servos = rig
    servos[1].set(69, u16(300))
    servos[2].set(69, u16(7))
    bus.script(1, Params(u16(301)))
    assert controller.sync_read_present_current([1, 2, 1]) == [301, 7, 300]


PLAIN_CONTROL_REFUSALS = cases(
    "plain",
    [
        (lambda c: c.write_acceleration(1, 256), OverflowError, OUT_OF_RANGE),
        (lambda c: c.write_goal_time(1, -1), OverflowError, OUT_OF_RANGE),
        (lambda c: c.write_maximum_acceleration(1, 65536), OverflowError, OUT_OF_RANGE),
        (lambda c: c.write_torque_limit(1, 1.0), TypeError, r"^argument 'value': "),
        (lambda c: c.sync_write_goal_time([1], [70000]), OverflowError, OUT_OF_RANGE),
        (lambda c: c.sync_write_acceleration([1], (1,)), TypeError, r"^argument 'values': 'tuple' object"),
        (lambda c: c.sync_read_status((1,)), TypeError, r"^argument 'ids': 'tuple' object"),
    ],
    ids=["u8-over", "u16-negative", "u16-over", "float", "sync-over", "sync-tuple", "sync-read-tuple"],
)


# --- alarm bits in a reply --------------------------------------------------------------


@pytest.mark.parametrize(
    "call, memory, expected",
    [
        (lambda c: c.read_goal_position(1), (42, "00 08"), [0.0]),
        (lambda c: c.read_goal_speed(1), (46, "FF 0F"), [TWO_PI]),
        (lambda c: c.read_present_speed(1), (58, "64 80"), [-100]),
        (lambda c: c.sync_read_moving([1]), (66, "01"), [True]),
        (lambda c: c.write_goal_speed(1, -1.0), (46, "00 00"), None),
        (lambda c: c.write_lock(1, True), (55, "00"), None),
    ],
    ids=["position", "speed", "present-speed", "moving", "write-speed", "write-lock"],
)
def test_reply_error_bits_are_ignored(rig, call, memory, expected):
    bus, controller, servos = rig
    servos[1].set(memory[0], h(memory[1]))
    servos[1].error_byte = 0x24
    assert call(controller) == expected


# --- boolean registers -------------------------------------------------------------------


BOOLEAN_PACKETS = cases(
    "boolean",
    [
        (lambda c: c.read_lock(1), "FF FF 01 04 02 37 01 C0"),
        (lambda c: c.read_torque_enable(1), "FF FF 01 04 02 28 01 CF"),
        (lambda c: c.read_moving(1), "FF FF 01 04 02 42 01 B5"),
        (lambda c: c.write_lock(1, True), "FF FF 01 04 03 37 01 BF"),
        (lambda c: c.write_lock(1, False), "FF FF 01 04 03 37 00 C0"),
        (lambda c: c.write_torque_enable(1, True), "FF FF 01 04 03 28 01 CE"),
        (lambda c: c.write_torque_enable(1, numpy.bool_(True)), "FF FF 01 04 03 28 01 CE"),
        (lambda c: c.write_lock(1, numpy.bool_(False)), "FF FF 01 04 03 37 00 C0"),
        (lambda c: c.write_raw_torque_enable(1, 2), "FF FF 01 04 03 28 02 CD"),
        (lambda c: c.write_raw_lock(1, 255), "FF FF 01 04 03 37 FF C1"),
        (lambda c: c.write_raw_lock(1, True), "FF FF 01 04 03 37 01 BF"),
        (lambda c: c.sync_write_torque_enable([1, 2], [True, False]), "FF FF FE 08 83 28 01 01 01 02 00 49"),
        (lambda c: c.sync_write_raw_torque_enable([1, 2], [1, 0]), "FF FF FE 08 83 28 01 01 01 02 00 49"),
        (lambda c: c.sync_write_lock([1], [numpy.bool_(True)]), "FF FF FE 06 83 37 01 01 01 3E"),
        (lambda c: c.sync_read_moving([1, 2]), "FF FF FE 06 82 42 01 01 02 33"),
        (lambda c: c.sync_read_moving([]), "FF FF FE 04 82 42 01 38"),
    ],
    ids=["read-lock", "read-torque", "read-moving", "write-lock-true", "write-lock-false", "write-torque",
         "numpy-true", "numpy-false", "raw-2", "raw-255", "raw-true", "sync-write", "sync-write-raw",
         "sync-write-numpy", "sync-read", "sync-read-none"],
)


def test_boolean_sync_read_decodes_each_reply(rig):
    bus, controller, servos = rig
    bus.script(1, Raw(h("FF FF 01 03 00 00 FB")), Raw(h("FF FF 01 03 00 00 FB")))
    bus.script(2, Raw(h("FF FF 02 03 00 01 F9")), Raw(h("FF FF 02 03 00 01 F9")))
    assert controller.sync_read_moving([1, 2]) == [False, True]
    assert controller.sync_read_raw_moving([1, 2]) == [0, 1]


BOOLEAN_REFUSALS = cases(
    "boolean",
    [
        (lambda c: c.write_torque_enable(1, 1), TypeError,
         r"^argument 'value': 'int' object is not an instance of 'bool'$"),
        (lambda c: c.write_lock(1, 0), TypeError, r"^argument 'value': 'int' object is not an instance of 'bool'$"),
        (lambda c: c.write_lock(1, None), TypeError, r"^argument 'value': 'None' is not an instance of 'bool'$"),
        (lambda c: c.write_torque_enable(1, 1.0), TypeError, r"^argument 'value': 'float' object"),
        (lambda c: c.sync_write_lock([1, 2], [True, 1]), TypeError,
         r"^'int' object is not an instance of 'bool'$"),
        (lambda c: c.sync_write_torque_enable([1], (True,)), TypeError, r"^argument 'values': 'tuple' object"),
        (lambda c: c.write_raw_lock(1, 256), OverflowError, OUT_OF_RANGE),
        (lambda c: c.write_raw_torque_enable(1, -1), OverflowError, OUT_OF_RANGE),
        (lambda c: c.sync_write_raw_lock([1], [256]), OverflowError, OUT_OF_RANGE),
    ],
    ids=["int-1", "int-0", "none", "float", "sync-int", "sync-tuple", "raw-over", "raw-negative", "sync-raw-over"],
)


@pytest.mark.parametrize("name, addr", WRITABLE_BOOLEANS)
def test_boolean_write_and_read_back(rig, name, addr):
    bus, controller, servos = rig
    getattr(controller, f"sync_write_{name}")([1, 2], [True, False])
    assert getattr(controller, f"sync_read_{name}")([1, 2]) == [True, False]
    getattr(controller, f"write_{name}")(1, False)
    assert servos[1].get(addr, 1) == b"\x00"
    assert getattr(controller, f"read_{name}")(1) == [False]


# --- goal position in radians -----------------------------------------------------------------


@on_one_class
@pytest.mark.parametrize(
    "data, radians, raw",
    [
        ("00 08", 0.0, 2048),
        ("00 00", -3.141592653589793, 0),
        ("00 10", 3.141592653589793, 4096),
        ("FF FF", -3.143126634377679, -1),
        ("FF 7F", 47.12235582305901, 32767),
        ("00 80", -53.40707511102649, -32768),
    ],
)
def test_goal_position_reads_radians_from_signed_steps(rig, data, radians, raw):
    bus, controller, servos = rig
    servos[1].set(42, h(data))
    servos[2].set(42, h("00 08"))
    assert controller.read_goal_position(1) == [radians]
    assert controller.read_raw_goal_position(1) == [raw]
    assert controller.sync_read_goal_position([1, 2]) == [radians, 0.0]
    assert controller.sync_read_raw_goal_position([2, 1]) == [2048, raw]


@on_one_class
@pytest.mark.parametrize(
    "radians, raw",
    [
        (0.0, 2048),
        (-0.0, 2048),
        (PI, 4096),
        (-PI, 0),
        (1.0, 2699),  # truncated, not rounded to 2700
        (-4.0, -559),  # toward zero
        (100.0, 32767),  # finite values beyond the register saturate
        (-100.0, -32768),
        (1e300, 32767),
        (0, 2048),
        (Floaty(PI), 4096),
    ],
)
def test_goal_position_write_converts_radians_to_truncated_steps(rig, radians, raw):
    bus, controller, servos = rig
    controller.write_goal_position(1, radians)
    assert wire(bus) == [packet(1, WRITE, bytes([42]) + i16(raw))]
    assert servos[1].get(42, 2) == i16(raw)


GOAL_POSITION_PACKETS = cases(
    "goal-position",
    [
        (lambda c: c.read_goal_position(1), "FF FF 01 04 02 2A 02 CC"),
        (lambda c: c.write_goal_position(1, 0.0), "FF FF 01 05 03 2A 00 08 C4"),
        (lambda c: c.write_goal_position(1, -4.0), "FF FF 01 05 03 2A D1 FD FE"),
        (lambda c: c.sync_read_goal_position([1, 2]), "FF FF FE 06 82 2A 02 01 02 4A"),
        (lambda c: c.sync_read_goal_position([]), "FF FF FE 04 82 2A 02 4F"),
        (lambda c: c.sync_write_goal_position([1, 2], [0.0, PI]), "FF FF FE 0A 83 2A 02 01 00 08 02 00 10 2D"),
        (lambda c: c.write_raw_goal_position(1, -32768), "FF FF 01 05 03 2A 00 80 4C"),
    ],
    ids=["read", "write", "write-negative-steps", "sync-read", "sync-read-none", "sync-write", "write-raw-min"],
)


def test_goal_position_sync_write_converts_each_value(rig):
    bus, controller, servos = rig
    controller.sync_write_goal_position([1, 2, 3], [-4.0, 1e10, 1.0])
    wire(bus)
    assert [servos[i].get(42, 2) for i in (1, 2, 3)] == [i16(-559), i16(32767), i16(2699)]


GOAL_POSITION_REFUSALS = cases(
    "goal-position",
    [
        (lambda c: c.write_goal_position(1, "1.0"), TypeError, r"^argument 'value': "),
        (lambda c: c.write_goal_position(1, None), TypeError, r"^argument 'value': "),
        (lambda c: c.sync_write_goal_position([1], ["1.0"]), TypeError, NOT_PREFIXED),
        (lambda c: c.write_raw_goal_position(1, 40000), OverflowError, OUT_OF_RANGE),
        (lambda c: c.write_raw_goal_position(1, -32769), OverflowError, OUT_OF_RANGE),
        (lambda c: c.write_raw_goal_position(1, 1.0), TypeError, r"^argument 'value': "),
        (lambda c: c.sync_write_raw_goal_position([1], [32768]), OverflowError, OUT_OF_RANGE),
    ],
    ids=["text", "none", "sync-text", "raw-over", "raw-under", "raw-float", "sync-raw-over"],
)


# --- goal speed in rad/s -----------------------------------------------------------------------


@on_one_class
@pytest.mark.parametrize(
    "raw, speed",
    [
        (0x0FFF, 6.283185307179586),
        (0x8FFF, -6.283185307179586),
        (0x0000, 0.0),
        (0x8000, -0.0),
        (0x7FFF, 50.27622294514127),
        (0xFFFF, -50.27622294514127),
        (0x028B, 1.0 * 651 * TWO_PI / 4095),
    ],
)
def test_goal_speed_reads_rad_per_second_from_sign_and_magnitude(rig, raw, speed):
    bus, controller, servos = rig
    servos[1].set(46, u16(raw))
    servos[2].set(46, u16(0x0FFF))

    (single,) = controller.read_goal_speed(1)
    assert single == speed and is_negative_zero(single) == is_negative_zero(speed)
    assert controller.read_raw_goal_speed(1) == [raw]
    assert controller.sync_read_goal_speed([2, 1]) == [TWO_PI, speed]
    assert controller.sync_read_raw_goal_speed([1, 2]) == [raw, 0x0FFF]


@on_one_class
@pytest.mark.parametrize(
    "speed, raw",
    [
        (6.283185307179586, 0x0FFF),
        (-6.283185307179586, 0x8FFF),
        (1.0, 0x028B),
        (-1.0, 0x828B),
        (0.0, 0x0000),
        (-0.0, 0x0000),  # no direction bit for negative zero
        (-1e-9, 0x8000),  # a negative speed whose magnitude truncates to 0 keeps its direction
        (50.276, 0x7FFE),
        (50.27622294514127, 0x7FFF),  # exactly 32767 steps, the largest accepted
        (-50.27622294514127, 0xFFFF),
        (1, 0x028B),
        (Floaty(-1.0), 0x828B),
    ],
)
def test_goal_speed_write_puts_the_direction_in_bit_15(rig, speed, raw):
    bus, controller, servos = rig
    controller.write_goal_speed(1, speed)
    assert wire(bus) == [packet(1, WRITE, bytes([46]) + u16(raw))]
    assert servos[1].get(46, 2) == u16(raw)


def test_goal_speed_reading_multiplies_before_it_divides_and_written_back_truncates(rig):
    bus, controller, servos = rig
    servos[1].set(46, u16(0x000B))
    # (11 × 2π) / 4095; 11 × (2π / 4095) would give 0.016877909250055056.
    assert controller.read_goal_speed(1) == [0.016877909250055053]
    # That reading is 10.999999999999998 steps, which truncate to 10.
    controller.write_goal_speed(1, 0.016877909250055053)
    assert wire(bus, 2)[1] == packet(1, WRITE, bytes([46]) + u16(0x000A))
    assert servos[1].get(46, 2) == u16(0x000A)


GOAL_SPEED_PACKETS = cases(
    "goal-speed",
    [
        (lambda c: c.read_goal_speed(1), "FF FF 01 04 02 2E 02 C8"),
        (lambda c: c.write_goal_speed(1, -1.0), "FF FF 01 05 03 2E 8B 82 BB"),
        (lambda c: c.sync_write_goal_speed([1, 2], [1.0, -1.0]), "FF FF FE 0A 83 2E 02 01 8B 02 02 8B 82 A7"),
        (lambda c: c.sync_write_raw_goal_speed([1, 2], [0x028B, 0x828B]),
         "FF FF FE 0A 83 2E 02 01 8B 02 02 8B 82 A7"),
        (lambda c: c.sync_read_raw_goal_speed([]), "FF FF FE 04 82 2E 02 4B"),
    ],
    ids=["read", "write", "sync-write", "sync-write-raw", "sync-read-raw-none"],
)


@pytest.mark.parametrize(
    "call, value",
    [
        (lambda c: c.write_goal_speed(1, 50.27622294514128), 32767),  # 32767.000000000007 steps
        (lambda c: c.write_goal_speed(1, 50.2765), 32767),  # between 32767 and 32768 steps
        (lambda c: c.write_goal_speed(1, -50.2765), 32767),
        (lambda c: c.write_goal_speed(1, 100.0), 65173),
        (lambda c: c.write_goal_speed(1, -100.0), 65173),  # the text gives the magnitude
        (lambda c: c.sync_write_goal_speed([1, 2, 3], [1.0, 100.0, 200.0]), 65173),  # the first failure only
        (lambda c: c.sync_write_goal_speed([1, 2], [-200.0, 100.0]), 130347),
    ],
    ids=["next-double", "fraction-over", "negative-fraction-over", "100", "-100", "sync-first-failure",
         "sync-negative-first"],
)
def test_goal_speed_out_of_range_raises_sends_nothing_and_the_controller_stays_usable(rig, call, value):
    bus, controller, servos = rig
    with pytest.raises(RuntimeError) as raised:
        call(controller)
    assert str(raised.value) == f"goal_speed value {value} out of range [-32767, 32767]"
    assert_nothing_sent(bus)
    assert [servo.get(46, 2) for servo in servos.values()] == [b"\x00\x00"] * 3
    controller.write_goal_speed(1, -1.0)
    assert controller.read_goal_speed(1) == [-651 * TWO_PI / 4095]


def test_raw_goal_speed_of_negative_zero_reads_back_as_negative_zero(rig):
    bus, controller, servos = rig
    controller.write_raw_goal_speed(1, 0x8000)
    (speed,) = controller.read_goal_speed(1)
    assert is_negative_zero(speed)


GOAL_SPEED_REFUSALS = cases(
    "goal-speed",
    [
        (lambda c: c.write_goal_speed(1, "1.0"), TypeError, r"^argument 'value': "),
        (lambda c: c.sync_write_goal_speed([1], [None]), TypeError, NOT_PREFIXED),
        # every element is converted before any is range-checked
        (lambda c: c.sync_write_goal_speed([1, 2], [100.0, "x"]), TypeError, NOT_PREFIXED),
        (lambda c: c.write_raw_goal_speed(1, -1), OverflowError, OUT_OF_RANGE),
        (lambda c: c.write_raw_goal_speed(1, 65536), OverflowError, OUT_OF_RANGE),
        (lambda c: c.sync_write_raw_goal_speed([1], [-1]), OverflowError, OUT_OF_RANGE),
        (lambda c: c.write_goal_speed(300, "x"), OverflowError, OUT_OF_RANGE),
    ],
    ids=["text", "sync-none", "type-before-range", "raw-negative", "raw-over", "sync-raw-negative",
         "id-before-value"],
)


# --- present position, speed and load ------------------------------------------------------------


@on_one_class
@pytest.mark.parametrize(
    "name, addr, raw, value",
    [
        ("present_position", 56, 0x0FFF, 4095),
        ("present_position", 56, 0x1000, 0),
        ("present_position", 56, 0xF123, 291),
        ("present_position", 56, 0x0800, 2048),
        ("present_speed", 58, 0x0064, 100),
        ("present_speed", 58, 0x8064, -100),
        ("present_speed", 58, 0x7FFF, 32767),
        ("present_speed", 58, 0xFFFF, -32767),
        ("present_speed", 58, 0x8000, 0),
        ("present_load", 60, 0x03FF, 1023),
        ("present_load", 60, 0x07FF, -1023),
        ("present_load", 60, 0x0401, -1),
        ("present_load", 60, 0x0400, 0),
        ("present_load", 60, 0x0800, 0),
        ("present_load", 60, 0xFC05, -5),
        ("present_load", 60, 0xF805, 5),
    ],
)
def test_present_value_decodes_its_bits_and_the_raw_form_does_not(rig, name, addr, raw, value):
    bus, controller, servos = rig
    servos[1].set(addr, u16(raw))
    servos[3].set(addr, u16(0x0001))

    result = getattr(controller, f"read_{name}")(1)
    assert result == [value] and type(result[0]) is int
    assert getattr(controller, f"read_raw_{name}")(1) == [raw]
    assert getattr(controller, f"sync_read_{name}")([3, 1]) == [1, value]
    assert getattr(controller, f"sync_read_raw_{name}")([1, 3]) == [raw, 1]


PRESENT_VALUE_PACKETS = cases(
    "present",
    [
        (lambda c: c.read_present_speed(1), "FF FF 01 04 02 3A 02 BC"),
        (lambda c: c.read_present_position(1), "FF FF 01 04 02 38 02 BE"),
        (lambda c: c.read_present_load(1), "FF FF 01 04 02 3C 02 BA"),
        (lambda c: c.sync_read_present_speed([1, 2]), "FF FF FE 06 82 3A 02 01 02 3A"),
        (lambda c: c.sync_read_present_load([]), "FF FF FE 04 82 3C 02 3D"),
    ],
    ids=["speed", "position", "load", "sync-speed", "sync-load-none"],
)


def test_present_speed_decodes_replies_in_the_order_of_the_ids(rig):
    bus, controller, servos = rig
    reply_1 = Raw(h("FF FF 01 04 00 64 80 16"))
    reply_2 = Raw(h("FF FF 02 04 00 64 00 95"))
    bus.script(1, reply_1, reply_1, reply_1)
    bus.script(2, reply_2, reply_2)

    assert controller.read_present_speed(1) == [-100]
    assert controller.sync_read_present_speed([1, 2]) == [-100, 100]
    assert controller.sync_read_raw_present_speed([2, 1]) == [100, 32868]


# --- every instruction above, byte for byte ----------------------------------------------


test_each_call_sends_its_exact_instruction = exact_instruction_test(
    PLAIN_CONTROL_PACKETS + BOOLEAN_PACKETS + GOAL_POSITION_PACKETS + GOAL_SPEED_PACKETS
    + PRESENT_VALUE_PACKETS
)


# --- every refused argument above --------------------------------------------------------


test_each_refused_argument_raises_and_sends_nothing = refused_argument_test(
    PLAIN_CONTROL_REFUSALS + BOOLEAN_REFUSALS + GOAL_POSITION_REFUSALS + GOAL_SPEED_REFUSALS
)
