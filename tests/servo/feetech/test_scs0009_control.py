"""Scs0009PyController control and status registers (address 40 onwards) on a
fake Feetech bus: torque enable as a plain byte, the lock and moving flags,
goal and present position in radians, goal time as a big-endian integer, goal
and present speed in rad/s and the present load.

The two-byte converted registers are kept high byte first by the servo; their
`raw_` forms move the same two bytes as a little-endian integer.
"""

import pytest

from feetech_servos import (
    BROADCAST,
    NOT_PREFIXED,
    OUT_OF_RANGE,
    SCS0009,
    Floaty,
    cases,
    exact_instruction_test,
    h,
    is_negative_zero,
    packet,
    refused_argument_test,
)
from fakebus import REPLY_TIMEOUT, SYNC_WRITE, WRITE, FakeBus, Raw
from servo_helpers import wire

SPEED_STEP = 0.0051132692929521375  # rad/s per step

POSITIONS = [pytest.param("goal_position", 42, id="goal"), pytest.param("present_position", 56, id="present")]
SPEEDS = [pytest.param("goal_speed", 46, id="goal"), pytest.param("present_speed", 58, id="present")]

# Position steps whose reading, written back, lands one step lower.
POSITION_STEPS_LOST_ON_A_ROUND_TRIP = [2, 3, 10, 11, 18, 19, 27, 35, 43, 51, 59, 67, 68, 75, 76, 83, 84, 92, 100,
                                       108, 116]


@pytest.fixture
def Controller():
    return SCS0009


@pytest.fixture
def crowd():
    """83 servos: as many two-byte values as one sync write carries."""
    with FakeBus("feetech") as bus:
        servos = [bus.add_servo(servo_id) for servo_id in range(1, 84)]
        controller = SCS0009(bus.path, 1_000_000, REPLY_TIMEOUT)
        yield controller, servos
        del controller


def steps_moved_by_a_round_trip(crowd, name, addr):
    """Every 10-bit step whose converted reading, written back, changes the register."""
    controller, servos = crowd
    ids = [servo.id for servo in servos]
    moved = {}
    for start in range(0, 1024, len(ids)):
        steps = range(start, min(start + len(ids), 1024))
        used = ids[:len(steps)]
        for servo, step in zip(servos, steps):
            servo.set(addr, step.to_bytes(2, "big"))
        getattr(controller, f"sync_write_{name}")(used, getattr(controller, f"sync_read_{name}")(used))
        # The sync write gets no reply: a read makes sure the servos have taken it.
        controller.sync_read_raw_data(used[-1:], addr, 2)
        for servo, step in zip(servos, steps):
            after = int.from_bytes(servo.get(addr, 2), "big")
            if after != step:
                moved[step] = after
    return moved


# --- plain control registers and flags --------------------------------------------------------


CONTROL_PACKETS = cases(
    "control",
    [
        (lambda c: c.read_torque_enable(1), "FF FF 01 04 02 28 01 CF"),
        (lambda c: c.write_torque_enable(1, 2), "FF FF 01 04 03 28 02 CD"),
        (lambda c: c.write_torque_enable(1, True), "FF FF 01 04 03 28 01 CE"),
        (lambda c: c.sync_write_torque_enable([1, 2], [1, 0]), "FF FF FE 08 83 28 01 01 01 02 00 49"),
        (lambda c: c.read_status(1), "FF FF 01 04 02 41 01 B6"),
        (lambda c: c.read_present_voltage(1), "FF FF 01 04 02 3E 01 B9"),
        (lambda c: c.read_present_temperature(1), "FF FF 01 04 02 3F 01 B8"),
        (lambda c: c.sync_read_status([1, 2]), "FF FF FE 06 82 41 01 01 02 34"),
        (lambda c: c.read_lock(1), "FF FF 01 04 02 30 01 C7"),
        (lambda c: c.read_moving(1), "FF FF 01 04 02 42 01 B5"),
        (lambda c: c.write_lock(1, True), "FF FF 01 04 03 30 01 C6"),
        (lambda c: c.write_lock(1, False), "FF FF 01 04 03 30 00 C7"),
        (lambda c: c.write_raw_lock(1, 2), "FF FF 01 04 03 30 02 C5"),
        (lambda c: c.sync_write_lock([1, 2], [True, False]), "FF FF FE 08 83 30 01 01 01 02 00 41"),
        (lambda c: c.sync_read_lock([1, 2]), "FF FF FE 06 82 30 01 01 02 45"),
        (lambda c: c.sync_read_moving([1, 2]), "FF FF FE 06 82 42 01 01 02 33"),
    ],
    ids=["read-torque", "write-torque-2", "write-torque-true", "sync-write-torque", "read-status",
         "read-voltage", "read-temperature", "sync-read-status", "read-lock", "read-moving", "write-lock-true",
         "write-lock-false", "write-raw-lock", "sync-write-lock", "sync-read-lock", "sync-read-moving"],
)


def test_torque_enable_is_a_plain_byte_not_a_flag(rig):
    bus, controller, servos = rig
    servos[1].set(40, b"\x01")
    servos[2].set(40, b"\x07")
    result = controller.read_torque_enable(1)
    assert result == [1] and type(result[0]) is int
    assert controller.sync_read_torque_enable([1, 2]) == [1, 7]
    assert not hasattr(SCS0009, "read_raw_torque_enable")


def test_lock_written_as_flags_reads_back(rig):
    bus, controller, servos = rig
    controller.sync_write_lock([1, 2], [True, False])
    assert controller.sync_read_lock([1, 2]) == [True, False]
    controller.write_lock(1, False)
    assert servos[1].get(48, 1) == b"\x00"


CONTROL_REFUSALS = cases(
    "control",
    [
        (lambda c: c.write_lock(1, 1), TypeError, r"^argument 'value': 'int' object is not an instance of 'bool'$"),
        (lambda c: c.write_lock(1, 0), TypeError, r"^argument 'value': 'int' object is not an instance of 'bool'$"),
        (lambda c: c.sync_write_lock([1, 2], [True, 1]), TypeError, r"^'int' object is not an instance of 'bool'$"),
        (lambda c: c.write_raw_lock(1, 256), OverflowError, OUT_OF_RANGE),
        (lambda c: c.write_torque_enable(1, 256), OverflowError, OUT_OF_RANGE),
        (lambda c: c.write_torque_enable(1, 1.0), TypeError, r"^argument 'value': "),
        (lambda c: c.sync_write_torque_enable([1], [-1]), OverflowError, OUT_OF_RANGE),
    ],
    ids=["lock-int-1", "lock-int-0", "sync-lock-int", "raw-lock-over", "torque-over", "torque-float",
         "sync-torque-negative"],
)


# --- positions: 10-bit steps, high byte first, in radians -----------------------------------


POSITION_READINGS = [
    ("01 FF", 0.0, -255),
    ("03 FF", 2.6179938779914944, -253),
    ("00 00", -2.6128806086985423, 0),
    ("FD FF", 0.0, -3),
    ("02 C2", 0.9970875121256668, -15870),
    ("FF FF", 2.6179938779914944, -1),
    ("00 01", -2.6077673394055902, 256),
]


@pytest.mark.parametrize("name, addr", POSITIONS)
@pytest.mark.parametrize("data, radians, raw", POSITION_READINGS)
def test_position_reads_radians_high_byte_first_and_the_raw_form_low_byte_first(
        rig, name, addr, data, radians, raw):
    bus, controller, servos = rig
    servos[1].set(addr, h(data))
    servos[2].set(addr, h("03 FF"))

    result = getattr(controller, f"read_{name}")(1)
    assert result == [radians] and type(result[0]) is float
    assert getattr(controller, f"read_raw_{name}")(1) == [raw]
    assert getattr(controller, f"sync_read_{name}")([2, 1]) == [2.6179938779914944, radians]
    assert getattr(controller, f"sync_read_raw_{name}")([1, 2]) == [raw, -253]


def test_position_reading_ignores_the_six_high_bits_of_the_first_byte(rig):
    bus, controller, servos = rig
    for high_bits in range(64):
        servos[1].set(56, bytes([high_bits << 2 | 0x02, 0xC2]))
        assert controller.read_present_position(1) == [0.9970875121256668], high_bits


@pytest.mark.parametrize(
    "radians, data",
    [
        (0.0, "01 FF"),
        (-0.0, "01 FF"),
        (1.0, "02 C2"),
        (-1.0, "01 3B"),
        (2.6179938779914944, "03 FF"),
        (-2.616, "00 00"),
        # Beyond the 10-bit range the step is sent as computed, neither masked nor refused.
        (-2.62, "FF FF"),
        (-2.7, "FF EF"),
        (10.0, "09 A2"),
        (1000.0, "7F FF"),
        (-1000.0, "80 00"),
        (1e300, "7F FF"),
        (1, "02 C2"),
        (Floaty(-1.0), "01 3B"),
    ],
)
def test_goal_position_write_sends_the_step_high_byte_first(rig, radians, data):
    bus, controller, servos = rig
    controller.write_goal_position(1, radians)
    controller.sync_write_goal_position([2], [radians])
    assert wire(bus, 2) == [packet(1, WRITE, b"\x2A" + h(data)), packet(BROADCAST, SYNC_WRITE, h("2A 02 02") + h(data))]
    assert servos[1].get(42, 2) == servos[2].get(42, 2) == h(data)


POSITION_PACKETS = cases(
    "position",
    [
        (lambda c: c.read_goal_position(1), "FF FF 01 04 02 2A 02 CC"),
        (lambda c: c.read_present_position(1), "FF FF 01 04 02 38 02 BE"),
        (lambda c: c.write_goal_position(1, 0.0), "FF FF 01 05 03 2A 01 FF CC"),
        (lambda c: c.write_raw_goal_position(1, -255), "FF FF 01 05 03 2A 01 FF CC"),
        (lambda c: c.write_raw_goal_position(1, -2), "FF FF 01 05 03 2A FE FF CF"),
        (lambda c: c.write_raw_goal_position(1, -32768), "FF FF 01 05 03 2A 00 80 4C"),
        (lambda c: c.sync_write_goal_position([1, 2], [0.0, 1.0]), "FF FF FE 0A 83 2A 02 01 01 FF 02 02 C2 81"),
        (lambda c: c.sync_write_raw_goal_position([1, 2], [-255, -15870]),
         "FF FF FE 0A 83 2A 02 01 01 FF 02 02 C2 81"),
    ],
    ids=["read-goal", "read-present", "write", "write-raw", "write-raw-negative", "write-raw-min", "sync-write",
         "sync-write-raw"],
)


def test_goal_position_sync_write_converts_each_value_in_order(rig):
    bus, controller, servos = rig
    controller.sync_write_goal_position([3, 1, 2], [1.0, -2.7, 0.0])
    wire(bus)
    assert [servos[i].get(42, 2) for i in (1, 2, 3)] == [h("FF EF"), h("01 FF"), h("02 C2")]


def test_a_position_read_and_written_back_keeps_its_step_except_at_a_few(crowd):
    moved = steps_moved_by_a_round_trip(crowd, "goal_position", 42)
    assert sorted(moved) == POSITION_STEPS_LOST_ON_A_ROUND_TRIP
    assert all(after == step - 1 for step, after in moved.items())


# --- goal time: a big-endian integer ----------------------------------------------------------


GOAL_TIME_PACKETS = cases(
    "goal-time",
    [
        (lambda c: c.read_goal_time(1), "FF FF 01 04 02 2C 02 CA"),
        (lambda c: c.read_raw_goal_time(1), "FF FF 01 04 02 2C 02 CA"),
        (lambda c: c.write_goal_time(1, 500), "FF FF 01 05 03 2C 01 F4 D5"),
        (lambda c: c.write_raw_goal_time(1, 500), "FF FF 01 05 03 2C F4 01 D5"),
        (lambda c: c.write_raw_goal_time(1, 258), "FF FF 01 05 03 2C 02 01 C7"),
        (lambda c: c.sync_write_goal_time([1, 2], [500, 300]), "FF FF FE 0A 83 2C 02 01 01 F4 02 01 2C 21"),
        (lambda c: c.sync_write_raw_goal_time([1, 2], [500, 300]), "FF FF FE 0A 83 2C 02 01 F4 01 02 2C 01 21"),
    ],
    ids=["read", "read-raw", "write", "write-raw", "write-raw-258", "sync-write", "sync-write-raw"],
)


def test_goal_time_reads_high_byte_first_and_the_raw_form_low_byte_first(rig):
    bus, controller, servos = rig
    servos[1].set(44, h("01 F4"))
    servos[2].set(44, h("01 2C"))
    result = controller.read_goal_time(1)
    assert result == [500] and type(result[0]) is int
    assert controller.read_raw_goal_time(1) == [62465]
    assert controller.sync_read_goal_time([2, 1]) == [300, 500]
    assert controller.sync_read_raw_goal_time([2, 1]) == [11265, 62465]


GOAL_TIME_REFUSALS = cases(
    "goal-time",
    [
        (lambda c: c.write_goal_time(1, 65536), OverflowError, OUT_OF_RANGE),
        (lambda c: c.write_goal_time(1, -1), OverflowError, OUT_OF_RANGE),
        (lambda c: c.write_raw_goal_time(1, 65536), OverflowError, OUT_OF_RANGE),
        (lambda c: c.write_raw_goal_time(1, -1), OverflowError, OUT_OF_RANGE),
        (lambda c: c.sync_write_goal_time([1, 2], [500, 65536]), OverflowError, OUT_OF_RANGE),
    ],
    ids=["over", "negative", "raw-over", "raw-negative", "sync-over"],
)


# --- speeds: 10-bit steps with a direction, high byte first, in rad/s ---------------------------


@pytest.mark.parametrize("name, addr", SPEEDS)
@pytest.mark.parametrize(
    "data, speed, raw",
    [
        ("00 C3", 0.9970875121256668, 49920),
        ("80 01", -0.0051132692929521375, 384),
        ("03 FF", 5.230874486690037, 65283),
        ("FF FF", -5.230874486690037, 65535),
        # the direction is "above 0x8000", not bit 15, and bits 10 to 14 are dropped
        ("80 00", 0.0, 128),
        ("84 00", -0.0, 132),
        ("7F FF", 5.230874486690037, 65407),
        ("83 FF", -5.230874486690037, 65411),
        ("04 00", 0.0, 4),
    ],
)
def test_speed_reads_rad_per_second_high_byte_first(rig, name, addr, data, speed, raw):
    bus, controller, servos = rig
    servos[1].set(addr, h(data))
    servos[2].set(addr, h("00 C3"))

    (single,) = getattr(controller, f"read_{name}")(1)
    assert single == speed and is_negative_zero(single) == is_negative_zero(speed)
    assert getattr(controller, f"read_raw_{name}")(1) == [raw]
    assert getattr(controller, f"sync_read_{name}")([2, 1]) == [0.9970875121256668, speed]
    assert getattr(controller, f"sync_read_raw_{name}")([1, 2]) == [raw, 49920]


@pytest.mark.parametrize(
    "speed, data",
    [
        (1.0, "00 C3"),
        (0.0, "00 00"),
        # no direction is ever written: negative speeds become 0
        (-1.0, "00 00"),
        (-0.0, "00 00"),
        (335.1, "FF FF"),
        (1e300, "FF FF"),
        (5.235987755982989, "04 00"),
        (10.0, "07 A3"),
        (0.015339807878856412, "00 03"),  # divided by the step, not multiplied by its reciprocal
        (1.007314050711571, "00 C4"),
        (1, "00 C3"),
        (Floaty(1.0), "00 C3"),
    ],
)
def test_goal_speed_write_sends_truncated_steps_high_byte_first(rig, speed, data):
    bus, controller, servos = rig
    controller.write_goal_speed(1, speed)
    controller.sync_write_goal_speed([2], [speed])
    assert wire(bus, 2) == [packet(1, WRITE, b"\x2E" + h(data)), packet(BROADCAST, SYNC_WRITE, h("2E 02 02") + h(data))]
    assert servos[1].get(46, 2) == servos[2].get(46, 2) == h(data)


@pytest.mark.parametrize(
    "speed, reading",
    [(5.235987755982989, 0.0), (10.0, 4.76045371173844)],
    ids=["1024-steps", "1955-steps"],
)
def test_goal_speed_beyond_ten_bits_reads_back_without_the_high_bits(rig, speed, reading):
    bus, controller, servos = rig
    controller.write_goal_speed(1, speed)
    assert controller.read_goal_speed(1) == [reading]


SPEED_PACKETS = cases(
    "speed",
    [
        (lambda c: c.read_goal_speed(1), "FF FF 01 04 02 2E 02 C8"),
        (lambda c: c.read_raw_goal_speed(1), "FF FF 01 04 02 2E 02 C8"),
        (lambda c: c.read_present_speed(1), "FF FF 01 04 02 3A 02 BC"),
        (lambda c: c.read_raw_present_speed(1), "FF FF 01 04 02 3A 02 BC"),
        (lambda c: c.write_goal_speed(1, 1.0), "FF FF 01 05 03 2E 00 C3 05"),
        (lambda c: c.write_raw_goal_speed(1, 195), "FF FF 01 05 03 2E C3 00 05"),
        (lambda c: c.sync_write_goal_speed([1, 2], [1.0, -1.0]), "FF FF FE 0A 83 2E 02 01 00 C3 02 00 00 7E"),
        (lambda c: c.sync_read_goal_speed([1, 2]), "FF FF FE 06 82 2E 02 01 02 46"),
    ],
    ids=["read", "read-raw", "read-present", "read-raw-present", "write", "write-raw", "sync-write",
         "sync-read"],
)


def test_goal_speed_sync_read_decodes_each_reply(rig):
    bus, controller, servos = rig
    bus.script(1, Raw(h("FF FF 01 04 00 00 C3 37")))
    bus.script(2, Raw(h("FF FF 02 04 00 80 01 78")))
    assert controller.sync_read_goal_speed([1, 2]) == [0.9970875121256668, -0.0051132692929521375]


def test_a_speed_read_and_written_back_keeps_its_step_except_at_a_few(crowd):
    moved = steps_moved_by_a_round_trip(crowd, "goal_speed", 46)
    assert len(moved) == 71
    assert sorted(moved)[:5] == [197, 201, 205, 209, 213]
    assert all(after == step - 1 for step, after in moved.items())


# --- present load -----------------------------------------------------------------------------


@pytest.mark.parametrize(
    "data, load, raw",
    [
        ("00 05", 5, 1280),
        ("03 FF", 1023, 65283),
        ("04 00", 0, 4),
        ("04 01", -1, 260),
        ("07 FF", -1023, 65287),
        # the direction is "above 1024", not bit 10
        ("08 00", 0, 8),
        ("08 01", -1, 264),
    ],
)
def test_present_load_reads_a_signed_magnitude_high_byte_first(rig, data, load, raw):
    bus, controller, servos = rig
    servos[1].set(60, h(data))
    servos[2].set(60, h("00 05"))

    result = controller.read_present_load(1)
    assert result == [load] and type(result[0]) is int
    assert controller.read_raw_present_load(1) == [raw]
    assert controller.sync_read_present_load([2, 1]) == [5, load]
    assert controller.sync_read_raw_present_load([1, 2]) == [raw, 1280]


def test_present_load_sync_read_sends_the_exact_instruction(rig):
    bus, controller, servos = rig
    servos[1].set(60, h("04 01"))
    servos[2].set(60, h("00 05"))
    assert controller.sync_read_present_load([1, 2]) == [-1, 5]
    assert controller.sync_read_raw_present_load([1, 2]) == [260, 1280]
    assert wire(bus, 2) == [h("FF FF FE 06 82 3C 02 01 02 38")] * 2
    assert controller.read_present_load(1) == [-1]
    assert wire(bus, 3)[2] == h("FF FF 01 04 02 3C 02 BA")


# --- replies and argument checks on the converted registers ------------------------------------


def test_reply_error_bits_do_not_stop_converted_reads_and_writes(rig):
    bus, controller, servos = rig
    servos[1].set(42, h("02 C2"))
    servos[1].error_byte = 0x24
    assert controller.read_goal_position(1) == [0.9970875121256668]
    assert controller.write_goal_speed(1, 1.0) is None
    assert controller.write_lock(1, True) is None
    assert servos[1].get(46, 3) == h("00 C3 01")


CONVERTED_REFUSALS = cases(
    "converted",
    [
        (lambda c: c.write_goal_position(1, "x"), TypeError, r"^argument 'value': "),
        (lambda c: c.write_goal_speed(1, None), TypeError, r"^argument 'value': "),
        (lambda c: c.sync_write_goal_speed([1], ["1.0"]), TypeError, NOT_PREFIXED),
        (lambda c: c.write_goal_position(1, 10**400), OverflowError, None),
        (lambda c: c.write_raw_goal_position(1, 32768), OverflowError, OUT_OF_RANGE),
        (lambda c: c.write_raw_goal_speed(1, -1), OverflowError, OUT_OF_RANGE),
        (lambda c: c.sync_write_raw_goal_position([1], [-32769]), OverflowError, OUT_OF_RANGE),
        (lambda c: c.write_goal_speed(300, "x"), OverflowError, OUT_OF_RANGE),
    ],
    ids=["text", "none", "sync-text", "huge-int", "raw-position-over", "raw-speed-negative",
         "sync-raw-position-under", "id-before-value"],
)


# --- every instruction above, byte for byte ----------------------------------------------


test_each_call_sends_its_exact_instruction = exact_instruction_test(
    CONTROL_PACKETS + POSITION_PACKETS + GOAL_TIME_PACKETS + SPEED_PACKETS
)


# --- every refused argument above --------------------------------------------------------


test_each_refused_argument_raises_and_sends_nothing = refused_argument_test(
    CONTROL_REFUSALS + GOAL_TIME_REFUSALS + CONVERTED_REFUSALS
)
