"""Xl430PyController configuration registers (addresses 0 to 63) on a fake Protocol 2.0 bus.

XL430 registers carry no unit conversion: every value is the raw integer of its
register, so each register has exactly read_, write_, sync_read_ and sync_write_
forms (reads only for read-only rows) and no raw_ forms. Packets are checked
byte for byte, against hex dumps worked out by hand or against the fake bus's
own packet builder for the table-driven cases.
"""

import pytest

import motorbus
from fakebus import (
    REPLY_TIMEOUT,
    READ,
    SYNC_READ,
    SYNC_WRITE,
    WRITE,
    BadChecksum,
    Delay,
    ErrorByte,
    Params,
    Raw,
    Silent,
    Truncate,
    WrongId,
    instruction_packet,
)

Controller = motorbus.Xl430PyController
BROADCAST = 0xFE
h = bytes.fromhex

# name, address, raw type, writable
REGISTERS = [
    ("model_number", 0, "u16", False),
    ("model_information", 2, "u32", False),
    ("firmware_version", 6, "u8", False),
    ("id", 7, "u8", True),
    ("buad_rate", 8, "u8", True),
    ("return_delay_time", 9, "u8", True),
    ("drive_mode", 10, "u8", True),
    ("operating_mode", 11, "u8", True),
    ("secondary_id", 12, "u8", True),
    ("protocol_type", 13, "u8", True),
    ("homing_offset", 20, "i32", True),
    ("moving_threshold", 24, "u32", True),
    ("temperature_limit", 31, "u8", True),
    ("max_voltage_limit", 32, "u16", True),
    ("min_voltage_limit", 34, "u16", True),
    ("pwm_limit", 36, "u16", True),
    ("current_limit", 38, "u16", True),
    ("velocity_limit", 44, "u32", True),
    ("max_position_limit", 48, "u32", True),
    ("min_position_limit", 52, "u32", True),
    ("startup_configuration", 60, "u8", True),
    ("shutdown", 63, "u8", True),
]
WIDTH = {"u8": 1, "u16": 2, "u32": 4, "i32": 4}

# A value per raw type whose bytes are all different, so a wrong width or byte order shows.
SAMPLE = {"u8": 0xA7, "u16": 0xBEEF, "u32": 0xDEADBEEF, "i32": -123456789}
OTHER_SAMPLE = {"u8": 0x3C, "u16": 0x1234, "u32": 0x89ABCDEF, "i32": 987654321}

READABLE = [pytest.param(*r, id=r[0]) for r in REGISTERS]
WRITABLE = [pytest.param(*r, id=r[0]) for r in REGISTERS if r[3]]

OUT_OF_RANGE = r"^out of range integral type conversion attempted$"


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


@pytest.mark.parametrize("name, addr, raw_type, writable", READABLE)
def test_register_has_exactly_its_methods_with_their_docstrings(name, addr, raw_type, writable):
    expected = {
        # Reads carry the signature only, which the interpreter strips off.
        f"read_{name}": ("($self, id)", None),
        f"sync_read_{name}": ("($self, ids)", None),
    }
    if writable:
        expected[f"write_{name}"] = ("($self, id, value)", f"Write register *$name* (addr: $addr, type: {raw_type})")
        expected[f"sync_write_{name}"] = (
            "($self, ids, values)", f"Sync write register *$name* (addr: $addr, type: {raw_type})")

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


@pytest.mark.parametrize(
    "fragment",
    # the baud rate register is spelt `buad_rate`; the others are XL330 rows this model lacks
    ["baud_rate", "torque_limit", "acceleration_limit", "moving_speed", "pwm_slope"],
)
def test_class_has_no_method_for_a_register_it_lacks(fragment):
    assert [name for name in dir(Controller) if fragment in name] == []


def test_class_offers_the_register_methods_and_seven_common_methods():
    # 17 read-only registers with 2 methods, 48 writable ones with 4, plus the common methods
    public = {name for name in dir(Controller) if not name.startswith("_")}
    assert len(public) == 17 * 2 + 48 * 4 + 7
    assert {"ping", "reboot", "factory_reset", "read_raw_data", "write_raw_data",
            "sync_read_raw_data", "sync_write_raw_data"} <= public


# --- single reads --------------------------------------------------------------


@pytest.mark.parametrize("name, addr, raw_type, writable", READABLE)
def test_read_fetches_the_register_width_at_its_address(rig, name, addr, raw_type, writable):
    bus, controller, servos = rig
    servos[2].set(0, bytes((i * 37 + 0x91) & 0xFF for i in range(256)))

    result = getattr(controller, f"read_{name}")(2)

    width = WIDTH[raw_type]
    assert result == [decode(raw_type, servos[2].get(addr, width))]
    assert type(result) is list and type(result[0]) is int
    assert wire(bus) == [instruction_packet("v2", 2, READ, u16(addr) + u16(width))]


@pytest.mark.parametrize(
    "method, packet, reply, expected",
    [
        ("read_model_number", "FF FF FD 00 01 07 00 02 00 00 02 00 21 51",
         "FF FF FD 00 01 06 00 55 00 34 12 A9 E3", [4660]),
        ("read_buad_rate", "FF FF FD 00 01 07 00 02 08 00 01 00 22 7B",
         "FF FF FD 00 01 05 00 55 00 FF 51 23", [255]),
        ("read_model_information", "FF FF FD 00 01 07 00 02 02 00 04 00 22 ED",
         "FF FF FD 00 01 08 00 55 00 2C 01 00 00 A4 48", [300]),
        ("read_homing_offset", "FF FF FD 00 01 07 00 02 14 00 04 00 24 D5",
         "FF FF FD 00 01 08 00 55 00 FF FF FF FF 96 38", [-1]),
        ("read_min_position_limit", "FF FF FD 00 01 07 00 02 34 00 04 00 28 55",
         "FF FF FD 00 01 08 00 55 00 FF FF FF FF 96 38", [4294967295]),
        ("read_velocity_limit", "FF FF FD 00 01 07 00 02 2C 00 04 00 2D 35",
         "FF FF FD 00 01 08 00 55 00 FF FF FF FF 96 38", [4294967295]),
        ("read_homing_offset", "FF FF FD 00 01 07 00 02 14 00 04 00 24 D5",
         "FF FF FD 00 01 08 00 55 00 00 00 00 80 BC 3B", [-2147483648]),
        ("read_max_position_limit", "FF FF FD 00 01 07 00 02 30 00 04 00 2B 85",
         "FF FF FD 00 01 08 00 55 00 00 00 00 80 BC 3B", [2147483648]),
    ],
)
def test_read_sends_the_exact_instruction_and_decodes_the_exact_reply(rig, method, packet, reply, expected):
    bus, controller, servos = rig
    bus.script(1, Raw(h(reply)))
    assert getattr(controller, method)(1) == expected
    assert wire(bus) == [h(packet)]


@pytest.mark.parametrize(
    "method, addr, memory, expected",
    [
        ("read_homing_offset", 20, "FF FF FF 7F", 2147483647),
        ("read_moving_threshold", 24, "00 00 00 80", 2147483648),
        ("read_max_voltage_limit", 32, "FF FF", 65535),
        ("read_temperature_limit", 31, "FF", 255),
        ("read_firmware_version", 6, "80", 128),
    ],
)
def test_read_decodes_the_limits_of_each_raw_type(rig, method, addr, memory, expected):
    bus, controller, servos = rig
    servos[1].set(addr, h(memory))
    assert getattr(controller, method)(1) == [expected]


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
    servos[1].set(8, b"\x03")
    bus.script(1, fault)

    with pytest.raises(RuntimeError) as raised:
        controller.read_buad_rate(1)
    assert str(raised.value) == message
    assert controller.read_buad_rate(1) == [3]


@pytest.mark.parametrize(
    "method, addr, memory, reply, width, got, value",
    [
        ("read_id", 7, "09", Raw(h("FF FF FD 00 01 06 00 55 00 01 00 C5 5D")), 1, 2, 9),
        ("read_id", 7, "09", Raw(h("FF FF FD 00 01 04 00 55 00 A1 0C")), 1, 0, 9),
        ("read_pwm_limit", 36, "75 03", Params(h("75")), 2, 1, 885),
        ("read_homing_offset", 20, "00 FC FF FF", Params(h("00 FC FF FF 00")), 4, 5, -1024),
        ("read_max_position_limit", 48, "FF 0F 00 00", Params(h("FF 0F")), 4, 2, 4095),
    ],
    ids=["u8-got-2", "u8-got-0", "u16-got-1", "i32-got-5", "u32-got-2"],
)
def test_read_with_a_reply_of_the_wrong_width_raises_and_the_next_read_works(
        rig, method, addr, memory, reply, width, got, value):
    bus, controller, servos = rig
    servos[1].set(addr, h(memory))
    bus.script(1, reply)

    with pytest.raises(RuntimeError) as raised:
        getattr(controller, method)(1)
    assert str(raised.value) == f"Unexpected reply length: expected {width} bytes, got {got}"
    assert getattr(controller, method)(1) == [value]


@pytest.mark.parametrize("servo_id", [256, -1])
def test_read_refuses_an_id_outside_a_byte_and_sends_nothing(rig, servo_id):
    bus, controller, servos = rig
    with pytest.raises(OverflowError):
        controller.read_id(servo_id)
    assert_nothing_sent(bus)


# --- single writes -------------------------------------------------------------


@pytest.mark.parametrize("name, addr, raw_type, writable", WRITABLE)
def test_write_stores_the_value_at_the_register_address_only(rig, name, addr, raw_type, writable):
    bus, controller, servos = rig
    before = bytes([0x11]) * 256
    servos[2].set(0, before)

    value = SAMPLE[raw_type]
    assert getattr(controller, f"write_{name}")(2, value) is None

    data = encode(raw_type, value)
    assert wire(bus) == [instruction_packet("v2", 2, WRITE, u16(addr) + data)]
    assert bytes(servos[2].memory) == before[:addr] + data + before[addr + len(data):]


@pytest.mark.parametrize(
    "method, value, packet",
    [
        ("write_id", 5, "FF FF FD 00 01 06 00 03 07 00 05 AC E3"),
        ("write_buad_rate", 3, "FF FF FD 00 01 06 00 03 08 00 03 74 E3"),
        ("write_pwm_limit", 885, "FF FF FD 00 01 07 00 03 24 00 75 03 5A 33"),
        ("write_current_limit", 65535, "FF FF FD 00 01 07 00 03 26 00 FF FF 58 25"),
        ("write_homing_offset", -1, "FF FF FD 00 01 09 00 03 14 00 FF FF FF FF AE 89"),
        ("write_max_position_limit", 4095, "FF FF FD 00 01 09 00 03 30 00 FF 0F 00 00 44 65"),
        ("write_velocity_limit", 4294967295, "FF FF FD 00 01 09 00 03 2C 00 FF FF FF FF 94 C9"),
        ("write_shutdown", True, "FF FF FD 00 01 06 00 03 3F 00 01 D4 E0"),
    ],
)
def test_write_sends_the_exact_instruction(rig, method, value, packet):
    bus, controller, servos = rig
    bus.script(1, Raw(h("FF FF FD 00 01 04 00 55 00 A1 0C")))
    assert getattr(controller, method)(1, value) is None
    assert wire(bus) == [h(packet)]


@pytest.mark.parametrize(
    "method, addr, value, stored",
    [
        ("write_id", 7, 0, "00"),
        # no plausibility check: the broadcast id and 255 are sent as they are
        ("write_id", 7, 254, "FE"),
        ("write_id", 7, 255, "FF"),
        ("write_buad_rate", 8, 255, "FF"),
        ("write_shutdown", 63, False, "00"),
        ("write_pwm_limit", 36, 65535, "FF FF"),
        ("write_homing_offset", 20, -2147483648, "00 00 00 80"),
        ("write_homing_offset", 20, 2147483647, "FF FF FF 7F"),
        ("write_moving_threshold", 24, 4294967295, "FF FF FF FF"),
        ("write_min_position_limit", 52, 4294967295, "FF FF FF FF"),
        ("write_max_position_limit", 48, 2147483648, "00 00 00 80"),
    ],
)
def test_write_accepts_the_whole_range_of_the_raw_type(rig, method, addr, value, stored):
    bus, controller, servos = rig
    servos[1].set(addr, bytes([0x5A]) * len(h(stored)))
    getattr(controller, method)(1, value)
    assert servos[1].get(addr, len(h(stored))) == h(stored)


@pytest.mark.parametrize(
    "method, value, error, message",
    [
        ("write_id", 256, OverflowError, OUT_OF_RANGE),
        ("write_id", -1, OverflowError, OUT_OF_RANGE),
        ("write_current_limit", 65536, OverflowError, OUT_OF_RANGE),
        ("write_pwm_limit", -1, OverflowError, OUT_OF_RANGE),
        ("write_velocity_limit", 4294967296, OverflowError, OUT_OF_RANGE),
        ("write_max_position_limit", 2**64 - 1, OverflowError, OUT_OF_RANGE),
        # beyond a C long or negative for an unsigned 64-bit: the interpreter's own text
        ("write_velocity_limit", -1, OverflowError, r"negative"),
        ("write_min_position_limit", 2**64, OverflowError, None),
        ("write_homing_offset", 2147483648, OverflowError, None),
        ("write_homing_offset", -2147483649, OverflowError, None),
        ("write_shutdown", 1.0, TypeError, r"^argument 'value': "),
        ("write_homing_offset", "5", TypeError, r"^argument 'value': "),
        ("write_velocity_limit", None, TypeError, r"^argument 'value': "),
    ],
)
def test_write_refuses_a_value_its_type_cannot_hold_and_sends_nothing(rig, method, value, error, message):
    bus, controller, servos = rig
    with pytest.raises(error, match=message):
        getattr(controller, method)(1, value)
    assert_nothing_sent(bus)


def test_write_reports_a_bad_id_before_looking_at_the_value(rig):
    bus, controller, servos = rig
    with pytest.raises(OverflowError, match=OUT_OF_RANGE):
        controller.write_id(256, "x")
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


def test_broadcast_write_reaches_every_servo_but_times_out_waiting_for_a_reply(rig):
    bus, controller, servos = rig
    with pytest.raises(RuntimeError, match=r"^Operation timed out$"):
        controller.write_return_delay_time(BROADCAST, 0)
    assert wire(bus) == [instruction_packet("v2", BROADCAST, WRITE, h("09 00 00"))]
    assert controller.read_return_delay_time(2) == [0]


def test_write_stuffs_the_header_sequence_and_the_servo_gets_the_original(rig):
    bus, controller, servos = rig
    controller.write_homing_offset(1, 0x00FDFFFF)
    assert wire(bus) == [h("FF FF FD 00 01 0A 00 03 14 00 FF FF FD FD 00 21 81")]
    assert servos[1].get(20, 4) == h("FF FF FD 00")


def test_read_removes_the_stuffing_from_the_reply(rig):
    bus, controller, servos = rig
    servos[1].set(2, h("FF FF FD 00"))
    assert controller.read_model_information(1) == [0x00FDFFFF]
    assert h("FF FF FD FD 00") in bus.sent


# --- sync reads ----------------------------------------------------------------


@pytest.mark.parametrize("name, addr, raw_type, writable", READABLE)
def test_sync_read_returns_one_value_per_id_in_the_order_given(rig, name, addr, raw_type, writable):
    bus, controller, servos = rig
    for servo_id, servo in servos.items():
        servo.set(0, bytes((i * 29 + servo_id * 71) & 0xFF for i in range(256)))

    ids = [3, 1, 2]
    result = getattr(controller, f"sync_read_{name}")(ids)

    width = WIDTH[raw_type]
    assert result == [decode(raw_type, servos[i].get(addr, width)) for i in ids]
    assert len(set(result)) == 3
    assert wire(bus) == [instruction_packet("v2", BROADCAST, SYNC_READ, u16(addr) + u16(width) + bytes(ids))]


@pytest.mark.parametrize(
    "method, ids, replies, packet, expected",
    [
        ("sync_read_homing_offset", [1, 2],
         {1: "FF FF FD 00 01 08 00 55 00 FF FF FF FF 96 38", 2: "FF FF FD 00 02 08 00 55 00 00 04 00 00 4C 32"},
         "FF FF FD 00 FE 09 00 82 14 00 04 00 01 02 57 FA", [-1, 1024]),
        ("sync_read_id", [1, 2], {},
         "FF FF FD 00 FE 09 00 82 07 00 01 00 01 02 45 B6", [1, 2]),
        ("sync_read_id", [], {},
         "FF FF FD 00 FE 07 00 82 07 00 01 00 01 F9", []),
    ],
    ids=["homing-offset", "id", "no-ids"],
)
def test_sync_read_sends_the_exact_instruction(rig, method, ids, replies, packet, expected):
    bus, controller, servos = rig
    for servo_id, servo in servos.items():
        servo.set(7, bytes([servo_id]))
    for servo_id, reply in replies.items():
        bus.script(servo_id, Raw(h(reply)))

    assert getattr(controller, method)(ids) == expected
    assert wire(bus) == [h(packet)]


@pytest.mark.parametrize(
    "method, addr, data, expected",
    [
        ("sync_read_homing_offset", 20, "00 00 00 80", -2147483648),
        ("sync_read_model_information", 2, "FF FF FF FF", 4294967295),
        ("sync_read_max_position_limit", 48, "FF FF FF FF", 4294967295),
        ("sync_read_min_voltage_limit", 34, "FF FF", 65535),
        ("sync_read_shutdown", 63, "FF", 255),
    ],
)
def test_sync_read_decodes_the_limits_of_each_raw_type(rig, method, addr, data, expected):
    bus, controller, servos = rig
    servos[1].set(addr, h(data))
    assert getattr(controller, method)([1, 2]) == [expected, 0]


def test_sync_read_of_a_repeated_id_reads_one_reply_per_entry(rig):
    bus, controller, servos = rig
    bus.script(3, Params(b"\x07"), Params(b"\x09"))

    assert controller.sync_read_id([3, 3]) == [7, 9]
    assert wire(bus) == [instruction_packet("v2", BROADCAST, SYNC_READ, h("07 00 01 00 03 03"))]


def test_sync_read_returns_values_when_replies_flag_errors(rig):
    bus, controller, servos = rig
    servos[1].set(7, b"\x01")
    servos[2].set(7, b"\x02")
    bus.script(2, ErrorByte(0x80))
    assert controller.sync_read_id([1, 2]) == [1, 2]


@pytest.mark.parametrize(
    "faults, message",
    [
        # servo 2 answers only once the call has given up: its reply is stale by then
        ({1: Silent(), 2: Delay(REPLY_TIMEOUT + 0.2)}, "Operation timed out"),
        ({1: Silent()}, "Incorrect id (1 instead of 2)"),
        ({2: BadChecksum()}, "Checksum error"),
        ({1: Params(b"")}, "Unexpected reply length: expected 1 bytes, got 0"),
        ({2: Params(b"\x02\x02")}, "Unexpected reply length: expected 1 bytes, got 2"),
    ],
    ids=["first-silent", "first-silent-second-answers", "second-bad-crc", "first-empty", "second-too-wide"],
)
def test_sync_read_fails_as_a_whole_and_the_next_sync_read_works(rig, faults, message):
    bus, controller, servos = rig
    for servo_id, servo in servos.items():
        servo.set(7, bytes([servo_id]))
    for servo_id, fault in faults.items():
        bus.script(servo_id, fault)

    with pytest.raises(RuntimeError) as raised:
        controller.sync_read_id([1, 2])
    assert str(raised.value) == message
    bus.wait_quiet()
    assert controller.sync_read_id([1, 2, 3]) == [1, 2, 3]


@pytest.mark.parametrize(
    "ids, error, message",
    [
        ((1, 2), TypeError, r"^argument 'ids': 'tuple' object is not an instance of 'list'$"),
        (None, TypeError, r"^argument 'ids': 'None' is not an instance of 'list'$"),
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


# --- sync writes ---------------------------------------------------------------


@pytest.mark.parametrize("name, addr, raw_type, writable", WRITABLE)
def test_sync_write_stores_each_value_in_its_servo(rig, name, addr, raw_type, writable):
    bus, controller, servos = rig
    before = bytes([0x11]) * 256
    for servo in servos.values():
        servo.set(0, before)

    values = [SAMPLE[raw_type], OTHER_SAMPLE[raw_type]]
    assert getattr(controller, f"sync_write_{name}")([3, 1], values) is None

    width = WIDTH[raw_type]
    entries = bytes([3]) + encode(raw_type, values[0]) + bytes([1]) + encode(raw_type, values[1])
    assert wire(bus) == [instruction_packet("v2", BROADCAST, SYNC_WRITE, u16(addr) + u16(width) + entries)]
    assert servos[3].get(addr, width) == encode(raw_type, values[0])
    assert servos[1].get(addr, width) == encode(raw_type, values[1])
    assert bytes(servos[2].memory) == before


@pytest.mark.parametrize(
    "method, ids, values, packet",
    [
        ("sync_write_homing_offset", [1, 2], [-1, 1000],
         "FF FF FD 00 FE 11 00 83 14 00 04 00 01 FF FF FF FF 02 E8 03 00 00 85 04"),
        ("sync_write_id", [1, 2], [5, 6], "FF FF FD 00 FE 0B 00 83 07 00 01 00 01 05 02 06 0C 95"),
        ("sync_write_pwm_limit", [3], [885], "FF FF FD 00 FE 0A 00 83 24 00 02 00 03 75 03 12 E5"),
        # stuffed after FF FF FD
        ("sync_write_homing_offset", [1], [0x00FDFFFF],
         "FF FF FD 00 FE 0D 00 83 14 00 04 00 01 FF FF FD FD 00 9A 81"),
    ],
    ids=["homing-offset", "id", "pwm-limit", "stuffed"],
)
def test_sync_write_sends_the_exact_instruction(rig, method, ids, values, packet):
    bus, controller, servos = rig
    assert getattr(controller, method)(ids, values) is None
    assert wire(bus) == [h(packet)]


@pytest.mark.parametrize(
    "method, addr, values, stored",
    [
        ("sync_write_homing_offset", 20, [-2147483648], "00 00 00 80"),
        ("sync_write_max_position_limit", 48, [4294967295], "FF FF FF FF"),
        ("sync_write_min_position_limit", 52, [4294967295], "FF FF FF FF"),
        ("sync_write_homing_offset", 20, [0x00FDFFFF], "FF FF FD 00"),
    ],
)
def test_sync_write_accepts_the_whole_range_of_the_raw_type(rig, method, addr, values, stored):
    bus, controller, servos = rig
    getattr(controller, method)([1], values)
    wire(bus)
    assert servos[1].get(addr, 4) == h(stored)


@pytest.mark.parametrize(
    "ids, values, message",
    [
        ([1, 2, 3], [10, 20], "ids and values differ in length: 3 ids, 2 values"),
        ([1], [10, 20], "ids and values differ in length: 1 ids, 2 values"),
        ([], [5], "ids and values differ in length: 0 ids, 1 values"),
        ([1, 2], [], "ids and values differ in length: 2 ids, 0 values"),
    ],
)
def test_sync_write_refuses_lists_of_different_lengths_and_sends_nothing(rig, ids, values, message):
    bus, controller, servos = rig
    with pytest.raises(ValueError) as raised:
        controller.sync_write_id(ids, values)
    assert str(raised.value) == message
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
        # the ids are reported first even when the values are bad too
        ("sync_write_id", (1, 2), (1, 2), TypeError, r"^argument 'ids'"),
        ("sync_write_id", [1, 2], (1, 2), TypeError,
         r"^argument 'values': 'tuple' object is not an instance of 'list'$"),
        ("sync_write_id", [1, 256], [1, 2], OverflowError, None),
        # each value is converted before the lengths are compared
        ("sync_write_id", [1], [5, 256], OverflowError, OUT_OF_RANGE),
        ("sync_write_pwm_limit", [1, 2], [10, 70000], OverflowError, OUT_OF_RANGE),
        ("sync_write_velocity_limit", [1], [-1], OverflowError, None),
        ("sync_write_velocity_limit", [1], [4294967296], OverflowError, OUT_OF_RANGE),
        ("sync_write_homing_offset", [1, 2], [0, 2147483648], OverflowError, None),
        ("sync_write_shutdown", [1], [1.0], TypeError, None),
    ],
)
def test_sync_write_argument_errors_send_nothing(rig, method, ids, values, error, message):
    bus, controller, servos = rig
    with pytest.raises(error, match=message):
        getattr(controller, method)(ids, values)
    assert_nothing_sent(bus)


def test_sync_write_counts_stuffed_bytes_against_the_protocol_length_limit(rig):
    bus, controller, servos = rig
    stuffed, plain = 0x00FDFFFF, 0  # 5 bytes per entry, 6 once FF FF FD is stuffed
    ids = [1] * 10922
    # 4 + 10919 * 6 + 3 * 5 = 65533 parameter bytes on the wire, 54614 before stuffing
    with pytest.raises(ValueError, match=r"^Instruction too long"):
        controller.sync_write_homing_offset(ids, [stuffed] * 10919 + [plain] * 3)
    assert_nothing_sent(bus)

    # 4 + 10918 * 6 + 4 * 5 = 65532: the longest allowed
    controller.sync_write_homing_offset(ids, [stuffed] * 10918 + [plain] * 3 + [stuffed - 1])
    (packet,) = wire(bus)
    assert packet[5:7] == h("FF FF")
    assert servos[1].get(20, 4) == h("FE FF FD 00")
