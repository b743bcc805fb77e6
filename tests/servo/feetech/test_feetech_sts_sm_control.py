"""Sm40BlPyController, Sts3025BlPyController and Sts3215PyController control and
status registers (0x28 onwards) on a fake Feetech bus: the flags read and
written as booleans, the goal position in radians, the goal speed in rad/s with
its range check, the sign-magnitude present values and the plain control
registers. The three servos share these registers, so every test runs on each
class, except the sweeps of values through a conversion, which run on the SM40BL
alone.
"""

import math

import numpy
import pytest

import motorbus
from fakebus import (
    REPLY_TIMEOUT,
    READ,
    SYNC_READ,
    SYNC_WRITE,
    WRITE,
    BadChecksum,
    ErrorByte,
    Params,
    Raw,
    Silent,
    WrongId,
    instruction_packet,
)

CLASSES = [
    pytest.param(motorbus.Sm40BlPyController, id="sm40bl"),
    pytest.param(motorbus.Sts3025BlPyController, id="sts3025bl"),
    pytest.param(motorbus.Sts3215PyController, id="sts3215"),
]
# The classes share their conversions: the sweeps of values through one run on the
# first class only, which keeps the three-class run short.
on_one_class = pytest.mark.parametrize("Controller", CLASSES[:1])

BROADCAST = 0xFE
h = bytes.fromhex
PI = 3.141592653589793
TWO_PI = 6.283185307179586

OUT_OF_RANGE = r"^out of range integral type conversion attempted$"
NOT_PREFIXED = r"^(?!argument)"

# name, address, raw type, writable, conversion (None for a plain register)
REGISTERS = [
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
WIDTH = {"u8": 1, "u16": 2, "i16": 2}
# Values whose bytes all differ, so a wrong width or byte order shows.
SAMPLE = {"u8": 0xA7, "u16": 0xBEEF, "i16": -0x4111}
OTHER_SAMPLE = {"u8": 0x3C, "u16": 0x1234, "i16": 0x1234}

ALL = [pytest.param(*row, id=row[0]) for row in REGISTERS]
WRITABLE = [pytest.param(*row, id=row[0]) for row in REGISTERS if row[3]]
BOOLEANS = [
    pytest.param("torque_enable", 40, id="torque_enable"),
    pytest.param("lock", 55, id="lock"),
    pytest.param("moving", 66, id="moving"),
]
WRITABLE_BOOLEANS = BOOLEANS[:2]


def packet(servo_id, instruction, params=b""):
    return instruction_packet("feetech", servo_id, instruction, params)


def plain(verb, name, conversion):
    """The method that moves the register's bytes unchanged: the `raw_` form on converted registers."""
    return f"{verb}_raw_{name}" if conversion else f"{verb}_{name}"


def encode(raw_type, value):
    return value.to_bytes(WIDTH[raw_type], "little", signed=raw_type == "i16")


def decode(raw_type, data):
    return int.from_bytes(data, "little", signed=raw_type == "i16")


def u16(value):
    return value.to_bytes(2, "little")


def i16(value):
    return value.to_bytes(2, "little", signed=True)


def is_negative_zero(value):
    return value == 0.0 and math.copysign(1.0, value) < 0


def checksum_line(reply):
    """The line a status packet with a bad checksum leaves on standard output."""
    computed = ~sum(reply[2:-1]) & 0xFF
    return f"read crc: {reply[-1]}, computed crc: {computed} data: {list(reply)}\n"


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

@pytest.fixture(params=CLASSES)
def Controller(request):
    """The class under test; a test parametrized on `Controller` itself picks it instead."""
    return request.param


@pytest.fixture
def rig(bus_feetech, Controller):
    servos = {servo_id: bus_feetech.add_servo(servo_id) for servo_id in (1, 2, 3)}
    controller = Controller(bus_feetech.path, 1_000_000, REPLY_TIMEOUT)
    yield bus_feetech, controller, servos
    del controller


# --- method table -------------------------------------------------------------------


@pytest.mark.parametrize("name, addr, raw_type, writable, conversion", ALL)
def test_register_has_exactly_its_methods_with_their_docstrings(Controller, name, addr, raw_type, writable,
                                                                  conversion):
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


# --- every register's bytes, unconverted ------------------------------------------------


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


# --- plain control registers ------------------------------------------------------------


@pytest.mark.parametrize(
    "call, wire_bytes",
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
def test_plain_control_register_sends_the_exact_instruction(rig, call, wire_bytes):
    bus, controller, servos = rig
    call(controller)
    assert wire(bus) == [h(wire_bytes)]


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


@pytest.mark.parametrize(
    "call, error, message",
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
def test_plain_control_register_argument_errors_send_nothing(rig, call, error, message):
    bus, controller, servos = rig
    with pytest.raises(error, match=message):
        call(controller)
    assert_nothing_sent(bus)


# --- replies that fail ------------------------------------------------------------------


@pytest.mark.parametrize(
    "method, ids, fault, message",
    [
        ("sync_read_goal_time", [1, 2], Silent(), "Operation timed out"),
        # servo 3 answers where servo 2 should have
        ("sync_read_goal_time", [1, 2, 3], Silent(), "Parsing error"),
        ("sync_read_goal_speed", [1, 2], WrongId(3), "Parsing error"),
        ("sync_read_moving", [1, 2, 3], BadChecksum(), "Checksum error"),
    ],
    ids=["last-silent", "middle-silent", "wrong-id", "bad-checksum"],
)
def test_sync_read_fails_as_a_whole_and_the_controller_stays_usable(rig, method, ids, fault, message):
    bus, controller, servos = rig
    for servo_id, servo in servos.items():
        servo.set(0, bytes([servo_id]) * 256)
    bus.script(2, fault)
    with pytest.raises(RuntimeError) as raised:
        getattr(controller, method)(ids)
    assert str(raised.value) == message
    assert controller.sync_read_goal_time([1, 2, 3]) == [0x0101, 0x0202, 0x0303]


def test_sync_read_with_a_bad_checksum_prints_that_reply(rig, capfd):
    bus, controller, servos = rig
    servos[2].set(58, h("64 80"))
    bus.script(2, BadChecksum())
    with pytest.raises(RuntimeError, match=r"^Checksum error$"):
        controller.sync_read_present_speed([1, 2])
    good = packet(2, 0, h("64 80"))  # a status packet is framed like an instruction
    assert capfd.readouterr().out == checksum_line(good[:-1] + bytes([good[-1] ^ 0xFF]))


@pytest.mark.parametrize(
    "method, reply, width, value",
    [
        ("read_torque_enable", "01 00", 1, [True]),
        ("read_raw_lock", "", 1, [0]),
        ("read_goal_position", "00", 2, [-PI]),
        ("read_goal_speed", "00 00 00", 2, [0.0]),
        ("read_present_position", "FF", 2, [0]),
        ("read_raw_present_speed", "", 2, [0]),
        ("read_present_load", "00 00 00 00", 2, [0]),
        ("read_status", "07 07", 1, [0]),
    ],
)
def test_read_with_a_reply_of_the_wrong_width_raises_and_the_next_read_works(rig, method, reply, width, value):
    bus, controller, servos = rig
    servos[1].set(40, b"\x01")
    bus.script(1, Params(h(reply)))
    with pytest.raises(RuntimeError) as raised:
        getattr(controller, method)(1)
    assert str(raised.value) == f"Unexpected reply length: expected {width} bytes, got {len(h(reply))}"
    assert getattr(controller, method)(1) == value


@pytest.mark.parametrize(
    "method, reply, message",
    [
        ("sync_read_moving", b"\x01\x00", "Unexpected reply length: expected 1 bytes, got 2"),
        ("sync_read_goal_position", b"\x00", "Unexpected reply length: expected 2 bytes, got 1"),
        ("sync_read_raw_goal_speed", b"", "Unexpected reply length: expected 2 bytes, got 0"),
        ("sync_read_present_speed", b"\x00\x00\x00", "Unexpected reply length: expected 2 bytes, got 3"),
    ],
)
def test_sync_read_reply_of_the_wrong_width_raises_and_the_controller_recovers(rig, method, reply, message):
    bus, controller, servos = rig
    bus.script(2, Params(reply))
    with pytest.raises(RuntimeError) as raised:
        getattr(controller, method)([1, 2, 3])
    assert str(raised.value) == message
    assert len(getattr(controller, method)([1, 2, 3])) == 3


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


# --- sync writes: list lengths -----------------------------------------------------------


@pytest.mark.parametrize(
    "method, ids, values",
    [
        ("sync_write_acceleration", [1, 2], [10]),
        ("sync_write_goal_time", [1], [10, 20]),
        ("sync_write_torque_enable", [1, 2], [True]),
        ("sync_write_lock", [], [False]),
        ("sync_write_goal_position", [1], []),
        ("sync_write_goal_speed", [1, 2], [1.0, 2.0, 3.0]),
        # the length check comes before any value's range check
        ("sync_write_goal_speed", [1], [1.0, 100.0]),
        ("sync_write_raw_goal_speed", [1, 2], [1]),
        ("sync_write_raw_goal_position", [1], [1, 2]),
    ],
    ids=["u8-fewer", "u16-more", "bool-fewer", "no-ids", "no-values", "speed-more",
         "speed-length-before-range", "raw-speed-fewer", "raw-position-more"],
)
def test_sync_write_refuses_lists_of_different_lengths_and_sends_nothing(rig, method, ids, values):
    bus, controller, servos = rig
    with pytest.raises(ValueError):
        getattr(controller, method)(ids, values)
    assert_nothing_sent(bus)
    assert controller.ping(1) is True


@pytest.mark.parametrize(
    "method",
    ["sync_write_acceleration", "sync_write_torque_enable", "sync_write_goal_position", "sync_write_goal_speed",
     "sync_write_raw_goal_speed", "sync_write_maximum_acceleration"],
)
def test_sync_write_of_no_ids_and_no_values_sends_nothing(rig, method):
    bus, controller, servos = rig
    assert getattr(controller, method)([], []) is None
    assert_nothing_sent(bus)


# --- boolean registers -------------------------------------------------------------------


@on_one_class
@pytest.mark.parametrize("name, addr", BOOLEANS)
@pytest.mark.parametrize("byte, value", [(0x00, False), (0x01, True), (0x02, True), (0xFF, True)])
def test_boolean_register_reads_any_nonzero_byte_as_true(rig, name, addr, byte, value):
    bus, controller, servos = rig
    servos[1].set(addr, bytes([byte]))
    servos[2].set(addr, bytes([byte ^ 0x01]))

    result = getattr(controller, f"read_{name}")(1)
    assert result == [value] and type(result[0]) is bool
    assert getattr(controller, f"read_raw_{name}")(1) == [byte]
    assert getattr(controller, f"sync_read_{name}")([2, 1]) == [bool(byte ^ 0x01), value]
    assert getattr(controller, f"sync_read_raw_{name}")([2, 1]) == [byte ^ 0x01, byte]


@pytest.mark.parametrize(
    "call, wire_bytes",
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
def test_boolean_register_sends_the_exact_instruction(rig, call, wire_bytes):
    bus, controller, servos = rig
    call(controller)
    assert wire(bus) == [h(wire_bytes)]


def test_boolean_sync_read_decodes_each_reply(rig):
    bus, controller, servos = rig
    bus.script(1, Raw(h("FF FF 01 03 00 00 FB")), Raw(h("FF FF 01 03 00 00 FB")))
    bus.script(2, Raw(h("FF FF 02 03 00 01 F9")), Raw(h("FF FF 02 03 00 01 F9")))
    assert controller.sync_read_moving([1, 2]) == [False, True]
    assert controller.sync_read_raw_moving([1, 2]) == [0, 1]


@pytest.mark.parametrize(
    "call, error, message",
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
def test_boolean_register_argument_errors_send_nothing(rig, call, error, message):
    bus, controller, servos = rig
    with pytest.raises(error, match=message):
        call(controller)
    assert_nothing_sent(bus)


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


@pytest.mark.parametrize(
    "call, wire_bytes",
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
def test_goal_position_sends_the_exact_instruction(rig, call, wire_bytes):
    bus, controller, servos = rig
    call(controller)
    assert wire(bus) == [h(wire_bytes)]


def test_goal_position_sync_write_converts_each_value(rig):
    bus, controller, servos = rig
    controller.sync_write_goal_position([1, 2, 3], [-4.0, 1e10, 1.0])
    wire(bus)
    assert [servos[i].get(42, 2) for i in (1, 2, 3)] == [i16(-559), i16(32767), i16(2699)]


@pytest.mark.parametrize("bad", [math.nan, math.inf, -math.inf], ids=["nan", "inf", "-inf"])
@pytest.mark.parametrize(
    "call",
    [
        lambda c, bad: c.write_goal_position(1, bad),
        lambda c, bad: c.sync_write_goal_position([1, 2], [0.0, bad]),
        lambda c, bad: c.write_goal_speed(1, bad),
        lambda c, bad: c.sync_write_goal_speed([1, 2], [1.0, bad]),
        # refused ahead of a range error earlier in the list
        lambda c, bad: c.sync_write_goal_speed([1, 2], [100.0, bad]),
    ],
    ids=["position", "sync-position", "speed", "sync-speed", "sync-speed-after-out-of-range"],
)
def test_a_non_finite_goal_is_refused_and_nothing_is_sent(rig, call, bad):
    bus, controller, servos = rig
    with pytest.raises(ValueError):
        call(controller, bad)
    assert_nothing_sent(bus)
    assert controller.read_goal_position(1) == [-PI]


@pytest.mark.parametrize(
    "call, error, message",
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
def test_goal_position_argument_errors_send_nothing(rig, call, error, message):
    bus, controller, servos = rig
    with pytest.raises(error, match=message):
        call(controller)
    assert_nothing_sent(bus)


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


@pytest.mark.parametrize(
    "call, wire_bytes",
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
def test_goal_speed_sends_the_exact_instruction(rig, call, wire_bytes):
    bus, controller, servos = rig
    call(controller)
    assert wire(bus) == [h(wire_bytes)]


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


@pytest.mark.parametrize(
    "call, error, message",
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
def test_goal_speed_argument_errors_send_nothing(rig, call, error, message):
    bus, controller, servos = rig
    with pytest.raises(error, match=message):
        call(controller)
    assert_nothing_sent(bus)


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


@pytest.mark.parametrize(
    "call, wire_bytes",
    [
        (lambda c: c.read_present_speed(1), "FF FF 01 04 02 3A 02 BC"),
        (lambda c: c.read_present_position(1), "FF FF 01 04 02 38 02 BE"),
        (lambda c: c.read_present_load(1), "FF FF 01 04 02 3C 02 BA"),
        (lambda c: c.sync_read_present_speed([1, 2]), "FF FF FE 06 82 3A 02 01 02 3A"),
        (lambda c: c.sync_read_present_load([]), "FF FF FE 04 82 3C 02 3D"),
    ],
    ids=["speed", "position", "load", "sync-speed", "sync-load-none"],
)
def test_present_value_sends_the_exact_instruction(rig, call, wire_bytes):
    bus, controller, servos = rig
    call(controller)
    assert wire(bus) == [h(wire_bytes)]


def test_present_speed_decodes_replies_in_the_order_of_the_ids(rig):
    bus, controller, servos = rig
    reply_1 = Raw(h("FF FF 01 04 00 64 80 16"))
    reply_2 = Raw(h("FF FF 02 04 00 64 00 95"))
    bus.script(1, reply_1, reply_1, reply_1)
    bus.script(2, reply_2, reply_2)

    assert controller.read_present_speed(1) == [-100]
    assert controller.sync_read_present_speed([1, 2]) == [-100, 100]
    assert controller.sync_read_raw_present_speed([2, 1]) == [100, 32868]
