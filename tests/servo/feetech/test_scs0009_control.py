"""Scs0009PyController control and status registers (address 40 onwards) on a
fake Feetech bus: torque enable as a plain byte, the lock and moving flags,
goal and present position in radians, goal time as a big-endian integer, goal
and present speed in rad/s and the present load.

The two-byte converted registers are kept high byte first by the servo; their
`raw_` forms move the same two bytes as a little-endian integer.
"""

import math

import pytest

import motorbus
from fakebus import (
    REPLY_TIMEOUT,
    READ,
    SYNC_READ,
    SYNC_WRITE,
    WRITE,
    FakeBus,
    Params,
    Raw,
    instruction_packet,
)

Controller = motorbus.Scs0009PyController
BROADCAST = 0xFE
h = bytes.fromhex
SPEED_STEP = 0.0051132692929521375  # rad/s per step

OUT_OF_RANGE = r"^out of range integral type conversion attempted$"
NOT_PREFIXED = r"^(?!argument)"

# name, address, raw type, writable, conversion (None for a plain register)
REGISTERS = [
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
WIDTH = {"u8": 1, "u16": 2, "i16": 2}
# Values whose bytes all differ, so a wrong width or byte order shows.
SAMPLE = {"u8": 0xA7, "u16": 0xBEEF, "i16": -0x4111}
OTHER_SAMPLE = {"u8": 0x3C, "u16": 0x1234, "i16": 0x1234}

ALL = [pytest.param(*row, id=row[0]) for row in REGISTERS]
WRITABLE = [pytest.param(*row, id=row[0]) for row in REGISTERS if row[3]]
POSITIONS = [pytest.param("goal_position", 42, id="goal"), pytest.param("present_position", 56, id="present")]
SPEEDS = [pytest.param("goal_speed", 46, id="goal"), pytest.param("present_speed", 58, id="present")]
FLAGS = [pytest.param("lock", 48, id="lock"), pytest.param("moving", 66, id="moving")]

# Position steps whose reading, written back, lands one step lower.
POSITION_STEPS_LOST_ON_A_ROUND_TRIP = [2, 3, 10, 11, 18, 19, 27, 35, 43, 51, 59, 67, 68, 75, 76, 83, 84, 92, 100,
                                       108, 116]


def packet(servo_id, instruction, params=b""):
    return instruction_packet("feetech", servo_id, instruction, params)


def plain(verb, name, conversion):
    """The method that moves the register's bytes unchanged: the `raw_` form on converted registers."""
    return f"{verb}_raw_{name}" if conversion else f"{verb}_{name}"


def encode(raw_type, value):
    return value.to_bytes(WIDTH[raw_type], "little", signed=raw_type == "i16")


def decode(raw_type, data):
    return int.from_bytes(data, "little", signed=raw_type == "i16")


def is_negative_zero(value):
    return value == 0.0 and math.copysign(1.0, value) < 0


def wire(bus, count=1):
    """The instruction packets of the calls just made, once the bus has gone quiet."""
    bus.wait_for_packets(count)
    bus.wait_quiet()
    return list(bus.packets)


def assert_nothing_sent(bus):
    bus.wait_quiet()
    assert bus.packets == []


class Floaty:
    """Not a number type, but convertible to a float."""

    def __init__(self, value):
        self.value = value

    def __float__(self):
        return self.value


@pytest.fixture
def rig(bus_feetech):
    servos = {servo_id: bus_feetech.add_servo(servo_id) for servo_id in (1, 2, 3)}
    controller = Controller(bus_feetech.path, 1_000_000, REPLY_TIMEOUT)
    yield bus_feetech, controller, servos
    del controller


@pytest.fixture
def crowd():
    """83 servos: as many two-byte values as one sync write carries."""
    with FakeBus("feetech") as bus:
        servos = [bus.add_servo(servo_id) for servo_id in range(1, 84)]
        controller = Controller(bus.path, 1_000_000, REPLY_TIMEOUT)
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


# --- method table --------------------------------------------------------------------------


@pytest.mark.parametrize("name, addr, raw_type, writable, conversion", ALL)
def test_register_has_exactly_its_methods_with_their_docstrings(name, addr, raw_type, writable, conversion):
    forms = [("read", "id", "Read"), ("sync_read", "ids", "Sync read")]
    if writable:
        forms += [("write", "id, value", "Write"), ("sync_write", "ids, values", "Sync write")]
    expected = {}
    for verb, params, operation in forms:
        line = f"{operation} register *$name* (addr: $addr, type: {raw_type})"
        # A plain register's reads carry their signature alone.
        bare = verb in ("read", "sync_read") and not conversion
        expected[f"{verb}_{name}"] = (f"($self, {params})", None if bare else line)
        if conversion:
            expected[f"{verb}_raw_{name}"] = (
                f"($self, {params})", f"{operation} raw register *$name* (addr: $addr, type: {raw_type})"
            )

    for method_name, (signature, doc) in expected.items():
        method = getattr(Controller, method_name)
        assert (method.__text_signature__, method.__doc__) == (signature, doc), method_name

    every_form = {f"{verb}{raw}_{name}" for verb in ("read", "write", "sync_read", "sync_write")
                  for raw in ("", "_raw")}
    for method_name in every_form - expected.keys():
        assert not hasattr(Controller, method_name), method_name


# --- every register's bytes, unconverted ----------------------------------------------------


@pytest.mark.parametrize("name, addr, raw_type, writable, conversion", ALL)
def test_read_fetches_the_register_width_at_its_address(rig, name, addr, raw_type, writable, conversion):
    bus, controller, servos = rig
    servos[2].set(0, bytes((i * 37 + 0x91) & 0xFF for i in range(256)))

    result = getattr(controller, plain("read", name, conversion))(2)

    width = WIDTH[raw_type]
    assert type(result) is list
    assert result == [decode(raw_type, servos[2].get(addr, width))]
    assert wire(bus) == [packet(2, READ, bytes([addr, width]))]


@pytest.mark.parametrize("name, addr, raw_type, writable, conversion", ALL)
def test_sync_read_returns_one_value_per_id_in_the_order_given(rig, name, addr, raw_type, writable, conversion):
    bus, controller, servos = rig
    for servo_id, servo in servos.items():
        servo.set(0, bytes((i * 29 + servo_id * 71) & 0xFF for i in range(256)))

    ids = [3, 1, 2]
    result = getattr(controller, plain("sync_read", name, conversion))(ids)

    width = WIDTH[raw_type]
    assert result == [decode(raw_type, servos[i].get(addr, width)) for i in ids]
    assert len(set(result)) == 3
    assert wire(bus) == [packet(BROADCAST, SYNC_READ, bytes([addr, width]) + bytes(ids))]


@pytest.mark.parametrize("name, addr, raw_type, writable, conversion", WRITABLE)
def test_write_stores_the_value_at_the_register_address_only(rig, name, addr, raw_type, writable, conversion):
    bus, controller, servos = rig
    before = bytes([0x11]) * 256
    servos[2].set(0, before)

    value = SAMPLE[raw_type]
    assert getattr(controller, plain("write", name, conversion))(2, value) is None

    data = encode(raw_type, value)
    assert wire(bus) == [packet(2, WRITE, bytes([addr]) + data)]
    assert bytes(servos[2].memory) == before[:addr] + data + before[addr + len(data):]


@pytest.mark.parametrize("name, addr, raw_type, writable, conversion", WRITABLE)
def test_sync_write_stores_each_value_in_its_servo(rig, name, addr, raw_type, writable, conversion):
    bus, controller, servos = rig
    before = bytes([0x11]) * 256
    for servo in servos.values():
        servo.set(0, before)

    values = [SAMPLE[raw_type], OTHER_SAMPLE[raw_type]]
    assert getattr(controller, plain("sync_write", name, conversion))([3, 1], values) is None

    width = WIDTH[raw_type]
    entries = bytes([3]) + encode(raw_type, values[0]) + bytes([1]) + encode(raw_type, values[1])
    assert wire(bus) == [packet(BROADCAST, SYNC_WRITE, bytes([addr, width]) + entries)]
    assert servos[3].get(addr, width) == encode(raw_type, values[0])
    assert servos[1].get(addr, width) == encode(raw_type, values[1])
    assert bytes(servos[2].memory) == before


# --- plain control registers and flags --------------------------------------------------------


@pytest.mark.parametrize(
    "call, wire_bytes",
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
def test_control_register_sends_the_exact_instruction(rig, call, wire_bytes):
    bus, controller, servos = rig
    call(controller)
    assert wire(bus) == [h(wire_bytes)]


def test_torque_enable_is_a_plain_byte_not_a_flag(rig):
    bus, controller, servos = rig
    servos[1].set(40, b"\x01")
    servos[2].set(40, b"\x07")
    result = controller.read_torque_enable(1)
    assert result == [1] and type(result[0]) is int
    assert controller.sync_read_torque_enable([1, 2]) == [1, 7]
    assert not hasattr(Controller, "read_raw_torque_enable")


@pytest.mark.parametrize("name, addr", FLAGS)
@pytest.mark.parametrize("byte, value", [(0x00, False), (0x01, True), (0x02, True), (0xFF, True)])
def test_flag_reads_any_nonzero_byte_as_true(rig, name, addr, byte, value):
    bus, controller, servos = rig
    servos[1].set(addr, bytes([byte]))
    servos[2].set(addr, bytes([byte ^ 0x01]))

    result = getattr(controller, f"read_{name}")(1)
    assert result == [value] and type(result[0]) is bool
    assert getattr(controller, f"read_raw_{name}")(1) == [byte]
    assert getattr(controller, f"sync_read_{name}")([2, 1]) == [bool(byte ^ 0x01), value]
    assert getattr(controller, f"sync_read_raw_{name}")([2, 1]) == [byte ^ 0x01, byte]


def test_lock_written_as_flags_reads_back(rig):
    bus, controller, servos = rig
    controller.sync_write_lock([1, 2], [True, False])
    assert controller.sync_read_lock([1, 2]) == [True, False]
    controller.write_lock(1, False)
    assert servos[1].get(48, 1) == b"\x00"


@pytest.mark.parametrize(
    "call, error, message",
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
def test_control_register_argument_errors_send_nothing(rig, call, error, message):
    bus, controller, servos = rig
    with pytest.raises(error, match=message):
        call(controller)
    assert_nothing_sent(bus)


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


@pytest.mark.parametrize(
    "call, wire_bytes",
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
def test_position_sends_the_exact_instruction(rig, call, wire_bytes):
    bus, controller, servos = rig
    call(controller)
    assert wire(bus) == [h(wire_bytes)]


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


@pytest.mark.parametrize(
    "call, wire_bytes",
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
def test_goal_time_sends_the_exact_instruction(rig, call, wire_bytes):
    bus, controller, servos = rig
    call(controller)
    assert wire(bus) == [h(wire_bytes)]


def test_goal_time_reads_high_byte_first_and_the_raw_form_low_byte_first(rig):
    bus, controller, servos = rig
    servos[1].set(44, h("01 F4"))
    servos[2].set(44, h("01 2C"))
    result = controller.read_goal_time(1)
    assert result == [500] and type(result[0]) is int
    assert controller.read_raw_goal_time(1) == [62465]
    assert controller.sync_read_goal_time([2, 1]) == [300, 500]
    assert controller.sync_read_raw_goal_time([2, 1]) == [11265, 62465]


@pytest.mark.parametrize(
    "call",
    [
        lambda c: c.write_goal_time(1, 65536),
        lambda c: c.write_goal_time(1, -1),
        lambda c: c.write_raw_goal_time(1, 65536),
        lambda c: c.write_raw_goal_time(1, -1),
        lambda c: c.sync_write_goal_time([1, 2], [500, 65536]),
    ],
    ids=["over", "negative", "raw-over", "raw-negative", "sync-over"],
)
def test_goal_time_outside_u16_overflows_and_sends_nothing(rig, call):
    bus, controller, servos = rig
    with pytest.raises(OverflowError, match=OUT_OF_RANGE):
        call(controller)
    assert_nothing_sent(bus)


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


@pytest.mark.parametrize(
    "call, wire_bytes",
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
def test_speed_sends_the_exact_instruction(rig, call, wire_bytes):
    bus, controller, servos = rig
    call(controller)
    assert wire(bus) == [h(wire_bytes)]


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


@pytest.mark.parametrize(
    "method, addr, memory, reply, width, value",
    [
        ("read_goal_position", 42, "01 FF", "01", 2, 0.0),
        ("read_goal_speed", 46, "00 C3", "00 C3 00", 2, 0.9970875121256668),
        ("read_present_load", 60, "04 01", "", 2, -1),
        ("read_goal_time", 44, "01 F4", "01 F4 00 00", 2, 500),
        ("read_moving", 66, "01", "01 01", 1, True),
        ("read_torque_enable", 40, "01", "", 1, 1),
    ],
)
def test_read_with_a_reply_of_the_wrong_width_raises_and_the_next_read_works(
        rig, method, addr, memory, reply, width, value):
    bus, controller, servos = rig
    servos[1].set(addr, h(memory))
    bus.script(1, Params(h(reply)))
    with pytest.raises(RuntimeError) as raised:
        getattr(controller, method)(1)
    assert str(raised.value) == f"Unexpected reply length: expected {width} bytes, got {len(h(reply))}"
    assert getattr(controller, method)(1) == [value]


@pytest.mark.parametrize(
    "method, reply, message",
    [
        ("sync_read_present_position", b"\x01", "Unexpected reply length: expected 2 bytes, got 1"),
        ("sync_read_present_speed", b"\x00\x00\x00", "Unexpected reply length: expected 2 bytes, got 3"),
        ("sync_read_lock", b"", "Unexpected reply length: expected 1 bytes, got 0"),
    ],
)
def test_sync_read_reply_of_the_wrong_width_raises_and_the_controller_recovers(rig, method, reply, message):
    bus, controller, servos = rig
    bus.script(2, Params(reply))
    with pytest.raises(RuntimeError) as raised:
        getattr(controller, method)([1, 2, 3])
    assert str(raised.value) == message
    assert len(getattr(controller, method)([1, 2, 3])) == 3


def test_reply_error_bits_do_not_stop_converted_reads_and_writes(rig):
    bus, controller, servos = rig
    servos[1].set(42, h("02 C2"))
    servos[1].error_byte = 0x24
    assert controller.read_goal_position(1) == [0.9970875121256668]
    assert controller.write_goal_speed(1, 1.0) is None
    assert controller.write_lock(1, True) is None
    assert servos[1].get(46, 3) == h("00 C3 01")


@pytest.mark.parametrize("bad, text", [(math.nan, "nan"), (math.inf, "inf"), (-math.inf, "-inf")])
@pytest.mark.parametrize(
    "call",
    [
        lambda c, bad: c.write_goal_position(1, bad),
        lambda c, bad: c.write_goal_speed(1, bad),
        lambda c, bad: c.sync_write_goal_position([1, 2, 3], [0.0, 1.0, bad]),
        lambda c, bad: c.sync_write_goal_speed([1, 2], [bad, 1.0]),
    ],
    ids=["position", "speed", "sync-position", "sync-speed"],
)
def test_a_non_finite_goal_is_refused_and_nothing_is_sent(rig, call, bad, text):
    bus, controller, servos = rig
    with pytest.raises(ValueError, match=rf"^expected a finite number, got {text}$"):
        call(controller, bad)
    assert_nothing_sent(bus)
    assert [servo.get(42, 6) for servo in servos.values()] == [bytes(6)] * 3
    controller.write_goal_position(1, 0.0)
    assert controller.read_goal_position(1) == [0.0]


@pytest.mark.parametrize(
    "method, ids, values",
    [
        ("sync_write_goal_position", [1, 2], [0.0]),
        ("sync_write_goal_speed", [1], [1.0, 2.0]),
        ("sync_write_goal_time", [1, 2], [500]),
        ("sync_write_lock", [], [True]),
        ("sync_write_torque_enable", [1], []),
        ("sync_write_raw_goal_speed", [1, 2], [1, 2, 3]),
    ],
    ids=["position", "speed", "time", "lock-no-ids", "torque-no-values", "raw-speed"],
)
def test_sync_write_refuses_lists_of_different_lengths_and_sends_nothing(rig, method, ids, values):
    bus, controller, servos = rig
    with pytest.raises(ValueError, match=r"^ids and values differ in length: "):
        getattr(controller, method)(ids, values)
    assert_nothing_sent(bus)
    assert controller.ping(1) is True


@pytest.mark.parametrize(
    "method", ["sync_write_goal_position", "sync_write_goal_speed", "sync_write_goal_time", "sync_write_lock",
               "sync_write_raw_goal_position"]
)
def test_sync_write_of_no_ids_and_no_values_sends_nothing(rig, method):
    bus, controller, servos = rig
    assert getattr(controller, method)([], []) is None
    assert_nothing_sent(bus)


@pytest.mark.parametrize(
    "call, error, message",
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
def test_converted_register_argument_errors_send_nothing(rig, call, error, message):
    bus, controller, servos = rig
    with pytest.raises(error, match=message):
        call(controller)
    assert_nothing_sent(bus)
