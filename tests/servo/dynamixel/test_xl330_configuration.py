"""Xl330PyController configuration registers (addresses 0 to 63) on a fake Protocol 2.0 bus.

Every packet is checked byte for byte: either against the hex dumps worked out
by hand, or against the fake bus's own packet builder for the table-driven cases.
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
    BadChecksum,
    ErrorByte,
    Params,
    Silent,
    Truncate,
    WrongId,
    instruction_packet,
)

Controller = motorbus.Xl330PyController
BROADCAST = 0xFE
h = bytes.fromhex

# name, address, raw type, writable, converted to radians
REGISTERS = [
    ("model_number", 0, "u16", False, False),
    ("model_information", 2, "u32", False, False),
    ("firmware_version", 6, "u8", True, False),
    ("id", 7, "u8", True, False),
    ("baud_rate", 8, "u8", True, False),
    ("return_delay_time", 9, "u8", True, False),
    ("drive_mode", 10, "u8", True, False),
    ("operating_mode", 11, "u8", True, False),
    ("secondary_id", 12, "u8", True, False),
    ("protocol_type", 13, "u8", True, False),
    ("homing_offset", 20, "i32", True, False),
    ("moving_threshold", 24, "u32", True, False),
    ("temperature_limit", 31, "u8", True, False),
    ("max_voltage_limit", 32, "u16", True, False),
    ("min_voltage_limit", 34, "u16", True, False),
    ("pwm_limit", 36, "u16", True, False),
    ("current_limit", 38, "u16", True, False),
    ("torque_limit", 38, "u16", True, False),
    ("acceleration_limit", 40, "u32", True, False),
    ("velocity_limit", 44, "u32", True, False),
    ("moving_speed", 44, "u32", True, False),
    ("max_position_limit", 48, "i32", True, True),
    ("min_position_limit", 52, "i32", True, True),
    ("startup_configuration", 60, "u8", True, False),
    ("pwm_slope", 62, "u8", True, False),
    ("shutdown", 63, "u8", True, False),
]
WIDTH = {"u8": 1, "u16": 2, "u32": 4, "i32": 4}
ALIASES = [("torque_limit", "current_limit"), ("moving_speed", "velocity_limit")]

# A value per raw type whose bytes are all different, so a wrong width or byte order shows.
SAMPLE = {"u8": 0xA7, "u16": 0xBEEF, "u32": 0xDEADBEEF, "i32": -123456789}
OTHER_SAMPLE = {"u8": 0x3C, "u16": 0x1234, "u32": 0x89ABCDEF, "i32": 987654321}


def register_param(register):
    return pytest.param(*register, id=register[0])


READABLE = [register_param(r) for r in REGISTERS]
WRITABLE = [register_param(r) for r in REGISTERS if r[3]]


def plain(verb, name, radians):
    """The method that moves the raw value: the `raw_` form on converted registers."""
    return f"{verb}_raw_{name}" if radians else f"{verb}_{name}"


def encode(raw_type, value):
    return value.to_bytes(WIDTH[raw_type], "little", signed=raw_type == "i32")


def decode(raw_type, data):
    return int.from_bytes(data, "little", signed=raw_type == "i32")


def u16(value):
    return value.to_bytes(2, "little")


def wire(bus, count=1):
    """The instruction packets of the calls just made, once the bus has gone quiet."""
    bus.wait_for_packets(count)
    bus.wait_quiet()
    return list(bus.packets)


def assert_nothing_sent(bus):
    bus.wait_quiet()
    assert bus.packets == []


@pytest.fixture
def rig(bus_v2):
    servos = {servo_id: bus_v2.add_servo(servo_id) for servo_id in (1, 2, 3)}
    controller = Controller(bus_v2.path, 1_000_000, REPLY_TIMEOUT)
    yield bus_v2, controller, servos
    del controller


# --- method table ------------------------------------------------------------


@pytest.mark.parametrize("name, addr, raw_type, writable, radians", READABLE)
def test_register_has_exactly_its_methods_with_their_docstrings(name, addr, raw_type, writable, radians):
    forms = [("read", "id", "Read"), ("sync_read", "ids", "Sync read")]
    if writable:
        forms += [("write", "id, value", "Write"), ("sync_write", "ids, values", "Sync write")]
    expected = {}
    for verb, params, operation in forms:
        line = f"{operation} register *$name* (addr: $addr, type: {raw_type})"
        raw_line = f"{operation} raw register *$name* (addr: $addr, type: {raw_type})"
        # Plain reads carry the signature only, which the interpreter strips off.
        bare_read = verb in ("read", "sync_read") and not radians
        expected[f"{verb}_{name}"] = (f"($self, {params})", None if bare_read else line)
        if radians:
            expected[f"{verb}_raw_{name}"] = (f"($self, {params})", raw_line)

    for method_name, (signature, doc) in expected.items():
        method = getattr(Controller, method_name)
        assert (method.__text_signature__, method.__doc__) == (signature, doc), method_name

    every_form = {
        f"{verb}{raw}_{name}"
        for verb in ("read", "write", "sync_read", "sync_write")
        for raw in ("", "_raw")
    }
    for method_name in every_form - expected.keys():
        assert not hasattr(Controller, method_name), method_name


# --- single reads --------------------------------------------------------------


@pytest.mark.parametrize("name, addr, raw_type, writable, radians", READABLE)
def test_read_fetches_the_register_width_at_its_address(rig, name, addr, raw_type, writable, radians):
    bus, controller, servos = rig
    servos[2].set(0, bytes((i * 37 + 0x91) & 0xFF for i in range(256)))

    result = getattr(controller, plain("read", name, radians))(2)

    width = WIDTH[raw_type]
    assert type(result) is list
    assert result == [decode(raw_type, servos[2].get(addr, width))]
    assert wire(bus) == [instruction_packet("v2", 2, READ, u16(addr) + u16(width))]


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


@pytest.mark.parametrize(
    "method, addr, memory, expected",
    [
        ("read_homing_offset", 20, "FF FF FF FF", -1),
        ("read_model_information", 2, "FF FF FF FF", 4294967295),
        ("read_homing_offset", 20, "00 00 00 80", -2147483648),
        ("read_moving_threshold", 24, "00 00 00 80", 2147483648),
        ("read_homing_offset", 20, "FF FF FF 7F", 2147483647),
        ("read_max_voltage_limit", 32, "FF FF", 65535),
        ("read_temperature_limit", 31, "FF", 255),
    ],
)
def test_read_decodes_the_limits_of_each_raw_type(rig, method, addr, memory, expected):
    bus, controller, servos = rig
    servos[1].set(addr, h(memory))
    assert getattr(controller, method)(1) == [expected]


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


@pytest.mark.parametrize("error", [0x01, 0x80, 0xFF])
def test_read_returns_the_value_even_when_the_reply_flags_an_error(rig, error):
    bus, controller, servos = rig
    servos[1].set(36, u16(885))
    bus.script(1, ErrorByte(error))
    assert controller.read_pwm_limit(1) == [885]


@pytest.mark.parametrize(
    "fault, message",
    [
        (Silent(), "Operation timed out"),
        (Truncate(9), "Operation timed out"),
        (BadChecksum(), "Checksum error"),
        (WrongId(5), "Incorrect id (1 instead of 5)"),
    ],
    ids=["silent", "truncated", "bad-crc", "wrong-id"],
)
def test_read_raises_on_a_bad_reply_and_the_next_read_works(rig, fault, message):
    bus, controller, servos = rig
    servos[1].set(7, b"\x01")
    bus.script(1, fault)

    with pytest.raises(RuntimeError) as raised:
        controller.read_id(1)
    assert str(raised.value) == message
    assert controller.read_id(1) == [1]


@pytest.mark.parametrize(
    "method, addr, memory, reply, width, value",
    [
        ("read_id", 7, "09", "", 1, 9),
        ("read_pwm_limit", 36, "75 03", "75", 2, 885),
        ("read_homing_offset", 20, "00 FC FF FF", "00 FC FF FF 00", 4, -1024),
        ("read_raw_max_position_limit", 48, "00 08 00 00", "00 08", 4, 2048),
        ("read_max_position_limit", 48, "00 08 00 00", "00 08 00", 4, 0.0),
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


@pytest.mark.parametrize("servo_id", [256, -1])
def test_read_refuses_an_id_outside_a_byte_and_sends_nothing(rig, servo_id):
    bus, controller, servos = rig
    with pytest.raises(OverflowError):
        controller.read_id(servo_id)
    assert_nothing_sent(bus)


# --- single writes -------------------------------------------------------------


@pytest.mark.parametrize("name, addr, raw_type, writable, radians", WRITABLE)
def test_write_stores_the_value_at_the_register_address_only(rig, name, addr, raw_type, writable, radians):
    bus, controller, servos = rig
    before = bytes([0x11]) * 256
    servos[2].set(0, before)

    value = SAMPLE[raw_type]
    assert getattr(controller, plain("write", name, radians))(2, value) is None

    data = encode(raw_type, value)
    assert wire(bus) == [instruction_packet("v2", 2, WRITE, u16(addr) + data)]
    assert bytes(servos[2].memory) == before[:addr] + data + before[addr + len(data):]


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
    "method, addr, value, stored",
    [
        ("write_id", 7, 0, "00"),
        ("write_id", 7, 255, "FF"),
        ("write_id", 7, True, "01"),
        ("write_shutdown", 63, False, "00"),
        ("write_pwm_limit", 36, 65535, "FF FF"),
        ("write_homing_offset", 20, -1, "FF FF FF FF"),
        ("write_homing_offset", 20, -2147483648, "00 00 00 80"),
        ("write_homing_offset", 20, 2147483647, "FF FF FF 7F"),
        ("write_moving_threshold", 24, 4294967295, "FF FF FF FF"),
    ],
)
def test_write_accepts_the_limits_of_each_raw_type(rig, method, addr, value, stored):
    bus, controller, servos = rig
    servos[1].set(addr, bytes([0x5A]) * len(h(stored)))
    getattr(controller, method)(1, value)
    assert servos[1].get(addr, len(h(stored))) == h(stored)


OUT_OF_RANGE = r"^out of range integral type conversion attempted$"


@pytest.mark.parametrize(
    "method, value, error, message",
    [
        ("write_id", 256, OverflowError, OUT_OF_RANGE),
        ("write_id", -1, OverflowError, OUT_OF_RANGE),
        ("write_pwm_limit", 65536, OverflowError, OUT_OF_RANGE),
        ("write_homing_offset", 2147483648, OverflowError, None),
        ("write_homing_offset", -2147483649, OverflowError, None),
        ("write_moving_threshold", 4294967296, OverflowError, OUT_OF_RANGE),
        ("write_moving_threshold", -1, OverflowError, None),
        ("write_id", 5.0, TypeError, r"^argument 'value'"),
        ("write_homing_offset", "5", TypeError, r"^argument 'value'"),
        ("write_moving_threshold", None, TypeError, r"^argument 'value'"),
    ],
)
def test_write_refuses_a_value_its_type_cannot_hold_and_sends_nothing(rig, method, value, error, message):
    bus, controller, servos = rig
    with pytest.raises(error, match=message):
        getattr(controller, method)(1, value)
    assert_nothing_sent(bus)


def test_write_reports_a_bad_id_before_looking_at_the_value(rig):
    bus, controller, servos = rig
    with pytest.raises(OverflowError):
        controller.write_id(300, "not a number")
    assert_nothing_sent(bus)


def test_write_returns_none_when_the_reply_flags_an_error(rig):
    bus, controller, servos = rig
    bus.script(1, ErrorByte(0x02))
    assert controller.write_id(1, 5) is None
    assert servos[1].get(7, 1) == b"\x05"


def test_write_to_a_silent_servo_times_out_and_the_next_write_works(rig):
    bus, controller, servos = rig
    bus.script(1, Silent())
    with pytest.raises(RuntimeError, match=r"^Operation timed out$"):
        controller.write_pwm_limit(1, 100)
    controller.write_pwm_limit(1, 200)
    assert servos[1].get(36, 2) == u16(200)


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


def test_register_read_removes_the_stuffing_from_the_reply(rig):
    bus, controller, servos = rig
    servos[1].set(2, h("FF FF FD 00"))
    assert controller.read_model_information(1) == [0x00FDFFFF]
    assert h("FF FF FD FD 00") in bus.sent


# --- sync reads ----------------------------------------------------------------


@pytest.mark.parametrize("name, addr, raw_type, writable, radians", READABLE)
def test_sync_read_returns_one_value_per_id_in_the_order_given(rig, name, addr, raw_type, writable, radians):
    bus, controller, servos = rig
    for servo_id, servo in servos.items():
        servo.set(0, bytes((i * 29 + servo_id * 71) & 0xFF for i in range(256)))

    ids = [3, 1, 2]
    result = getattr(controller, plain("sync_read", name, radians))(ids)

    width = WIDTH[raw_type]
    assert result == [decode(raw_type, servos[i].get(addr, width)) for i in ids]
    assert len(set(result)) == 3
    assert wire(bus) == [instruction_packet("v2", BROADCAST, SYNC_READ, u16(addr) + u16(width) + bytes(ids))]


@pytest.mark.parametrize(
    "method, ids, memory, packet, expected",
    [
        ("sync_read_model_number", [1, 2], {1: (0, "34 12"), 2: (0, "78 56")},
         "FF FF FD 00 FE 09 00 82 00 00 02 00 01 02 43 E2", [4660, 22136]),
        ("sync_read_homing_offset", [3], {3: (20, "FF FF FF FF")},
         "FF FF FD 00 FE 08 00 82 14 00 04 00 03 71 74", [-1]),
        ("sync_read_id", [], {},
         "FF FF FD 00 FE 07 00 82 07 00 01 00 01 F9", []),
    ],
    ids=["two-servos", "signed", "no-ids"],
)
def test_sync_read_sends_the_exact_instruction(rig, method, ids, memory, packet, expected):
    bus, controller, servos = rig
    for servo_id, (addr, data) in memory.items():
        servos[servo_id].set(addr, h(data))

    assert getattr(controller, method)(ids) == expected
    assert wire(bus) == [h(packet)]


@pytest.mark.parametrize(
    "method, addr, data, expected",
    [
        ("sync_read_homing_offset", 20, "FF FF FF FF", -1),
        ("sync_read_model_information", 2, "FF FF FF FF", 4294967295),
        ("sync_read_homing_offset", 20, "00 00 00 80", -2147483648),
        ("sync_read_acceleration_limit", 40, "00 00 00 80", 2147483648),
        ("sync_read_min_voltage_limit", 34, "FF FF", 65535),
    ],
)
def test_sync_read_decodes_the_limits_of_each_raw_type(rig, method, addr, data, expected):
    bus, controller, servos = rig
    servos[1].set(addr, h(data))
    servos[2].set(addr, bytes(len(h(data))))
    assert getattr(controller, method)([1, 2]) == [expected, 0]


def test_sync_read_of_a_repeated_id_reads_one_reply_per_entry(rig):
    bus, controller, servos = rig
    bus.script(3, Params(b"\x07"), Params(b"\x09"))

    assert controller.sync_read_id([3, 3]) == [7, 9]
    assert wire(bus) == [instruction_packet("v2", BROADCAST, SYNC_READ, h("07 00 01 00 03 03"))]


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


def test_sync_read_returns_values_when_replies_flag_errors(rig):
    bus, controller, servos = rig
    servos[1].set(7, b"\x01")
    servos[2].set(7, b"\x02")
    bus.script(2, ErrorByte(0x80))
    assert controller.sync_read_id([1, 2]) == [1, 2]


@pytest.mark.parametrize(
    "ids, fault, message",
    [
        ([1, 2], Silent(), "Operation timed out"),
        ([1, 2], BadChecksum(), "Checksum error"),
        # servo 3 answers where servo 2 should have
        ([1, 2, 3], Silent(), "Incorrect id (2 instead of 3)"),
    ],
    ids=["silent", "bad-crc", "silent-then-next-answers"],
)
def test_sync_read_fails_as_a_whole_when_a_later_servo_fails(rig, ids, fault, message):
    bus, controller, servos = rig
    for servo_id, servo in servos.items():
        servo.set(7, bytes([servo_id]))
    bus.script(2, fault)

    with pytest.raises(RuntimeError) as raised:
        controller.sync_read_id(ids)
    assert str(raised.value) == message
    assert controller.sync_read_id([1, 2, 3]) == [1, 2, 3]


@pytest.mark.parametrize(
    "bad_servo, reply, message",
    [
        (1, b"", "Unexpected reply length: expected 1 bytes, got 0"),
        (2, b"\x02\x02", "Unexpected reply length: expected 1 bytes, got 2"),
    ],
)
def test_sync_read_reply_of_the_wrong_width_raises_and_the_controller_recovers(rig, bad_servo, reply, message):
    bus, controller, servos = rig
    for servo_id, servo in servos.items():
        servo.set(7, bytes([servo_id]))
    bus.script(bad_servo, Params(reply))

    with pytest.raises(RuntimeError) as raised:
        controller.sync_read_id([1, 2, 3])
    assert str(raised.value) == message
    assert controller.sync_read_id([1, 2, 3]) == [1, 2, 3]


@pytest.mark.parametrize(
    "ids, error, message",
    [
        ((1, 2), TypeError, r"^argument 'ids': 'tuple' object is not an instance of 'list'$"),
        (range(1, 3), TypeError, r"^argument 'ids'"),
        ([1, 256], OverflowError, None),
        ([1, -1], OverflowError, None),
        ([1, "2"], TypeError, None),
    ],
)
def test_sync_read_refuses_bad_ids_and_sends_nothing(rig, ids, error, message):
    bus, controller, servos = rig
    with pytest.raises(error, match=message):
        controller.sync_read_id(ids)
    assert_nothing_sent(bus)


def test_sync_read_accepts_a_list_subclass(rig):
    bus, controller, servos = rig

    class Ids(list):
        pass

    servos[2].set(7, b"\x02")
    assert controller.sync_read_id(Ids([2])) == [2]


# --- sync writes ---------------------------------------------------------------


@pytest.mark.parametrize("name, addr, raw_type, writable, radians", WRITABLE)
def test_sync_write_stores_each_value_in_its_servo(rig, name, addr, raw_type, writable, radians):
    bus, controller, servos = rig
    before = bytes([0x11]) * 256
    for servo in servos.values():
        servo.set(0, before)

    values = [SAMPLE[raw_type], OTHER_SAMPLE[raw_type]]
    assert getattr(controller, plain("sync_write", name, radians))([3, 1], values) is None

    width = WIDTH[raw_type]
    entries = bytes([3]) + encode(raw_type, values[0]) + bytes([1]) + encode(raw_type, values[1])
    assert wire(bus) == [instruction_packet("v2", BROADCAST, SYNC_WRITE, u16(addr) + u16(width) + entries)]
    assert servos[3].get(addr, width) == encode(raw_type, values[0])
    assert servos[1].get(addr, width) == encode(raw_type, values[1])
    assert bytes(servos[2].memory) == before


@pytest.mark.parametrize(
    "method, ids, values, packet, stored",
    [
        ("sync_write_id", [1, 2], [10, 20],
         "FF FF FD 00 FE 0B 00 83 07 00 01 00 01 0A 02 14 AC 95",
         {1: (7, "0A"), 2: (7, "14")}),
        ("sync_write_homing_offset", [1, 2], [-1, 100],
         "FF FF FD 00 FE 11 00 83 14 00 04 00 01 FF FF FF FF 02 64 00 00 00 86 74",
         {1: (20, "FF FF FF FF"), 2: (20, "64 00 00 00")}),
        ("sync_write_pwm_limit", [3], [885],
         "FF FF FD 00 FE 0A 00 83 24 00 02 00 03 75 03 12 E5",
         {3: (36, "75 03")}),
    ],
    ids=["id", "homing_offset", "pwm_limit"],
)
def test_sync_write_sends_the_exact_instruction(rig, method, ids, values, packet, stored):
    bus, controller, servos = rig
    assert getattr(controller, method)(ids, values) is None
    assert wire(bus) == [h(packet)]
    for servo_id, (addr, data) in stored.items():
        assert servos[servo_id].get(addr, len(h(data))) == h(data)


@pytest.mark.parametrize("first, second", ALIASES)
def test_alias_sync_writes_send_identical_packets(rig, first, second):
    bus, controller, servos = rig
    getattr(controller, f"sync_write_{first}")([1, 2], [300, 400])
    first_packets = wire(bus)
    bus.clear()
    getattr(controller, f"sync_write_{second}")([1, 2], [300, 400])
    assert wire(bus) == first_packets


@pytest.mark.parametrize("ids, values", [([1, 2], [10]), ([1], [10, 20]), ([], [5]), ([1], [])])
def test_sync_write_refuses_lists_of_different_lengths_and_sends_nothing(rig, ids, values):
    bus, controller, servos = rig
    with pytest.raises(ValueError):
        controller.sync_write_id(ids, values)
    assert_nothing_sent(bus)
    assert [servo.get(7, 1) for servo in servos.values()] == [b"\x00"] * 3


def test_sync_write_of_no_ids_and_no_values_sends_nothing(rig):
    bus, controller, servos = rig
    assert controller.sync_write_homing_offset([], []) is None
    assert_nothing_sent(bus)


@pytest.mark.parametrize(
    "method, ids, values, error, message",
    [
        ("sync_write_id", (1, 2), [1, 2], TypeError,
         r"^argument 'ids': 'tuple' object is not an instance of 'list'$"),
        ("sync_write_id", [1, 2], (1, 2), TypeError,
         r"^argument 'values': 'tuple' object is not an instance of 'list'$"),
        ("sync_write_id", (1,), (1,), TypeError, r"^argument 'ids'"),
        ("sync_write_id", [1, 300], (1, 2), TypeError, r"^argument 'values'"),
        ("sync_write_id", [1, 256], [1, 2], OverflowError, None),
        ("sync_write_pwm_limit", [1, 2], [10, 70000], OverflowError, None),
        ("sync_write_moving_threshold", [1], [-1], OverflowError, None),
        ("sync_write_homing_offset", [1, 2], [0, 2147483648], OverflowError, None),
        ("sync_write_id", [1], [1.0], TypeError, None),
    ],
)
def test_sync_write_argument_errors_send_nothing(rig, method, ids, values, error, message):
    bus, controller, servos = rig
    with pytest.raises(error, match=message):
        getattr(controller, method)(ids, values)
    assert_nothing_sent(bus)


def test_sync_write_fills_the_protocol_length_limit_but_no_further(rig):
    bus, controller, servos = rig
    # 4 bytes of address and width, then 2 bytes per u8 entry: 32764 entries make 65532.
    with pytest.raises(ValueError):
        controller.sync_write_id([1] * 32765, [0] * 32765)
    assert_nothing_sent(bus)

    controller.sync_write_id([1] * 32763 + [2], [0] * 32763 + [9])
    (packet,) = wire(bus)
    assert packet[5:7] == h("FF FF") and len(packet) == 7 + 0xFFFF
    assert servos[2].get(7, 1) == b"\x09"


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
