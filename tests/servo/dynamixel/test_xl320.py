"""Xl320PyController (XL-320 servos, Dynamixel Protocol 2.0) on a fake bus.

Every register is a plain integer: positions are signed steps, not radians,
and the flags are ints, not bools. Packets are checked byte for byte, either
against hex dumps worked out by hand or against the fake bus's own packet
builder for the table-driven cases.
"""

import pytest

import motorbus
from fakebus import (
    REPLY_TIMEOUT,
    PING,
    READ,
    SYNC_READ,
    SYNC_WRITE,
    WRITE,
    BadChecksum,
    ErrorByte,
    Params,
    Raw,
    Silent,
    Truncate,
    WrongId,
    instruction_packet,
)

Controller = motorbus.Xl320PyController
BROADCAST = 0xFE
h = bytes.fromhex

# name, address, raw type, writable
REGISTERS = [
    ("model_number", 0, "u16", False),
    ("firmware_version", 2, "u8", False),
    ("id", 3, "u8", True),
    ("baudrate", 4, "u8", True),
    ("return_delay_time", 5, "u8", True),
    ("cw_angle_limit", 6, "u16", True),
    ("ccw_angle_limit", 8, "u16", True),
    ("control_mode", 11, "u8", True),
    ("temperature_limit", 12, "u8", True),
    ("min_voltage_limit", 13, "u8", True),
    ("max_voltage_limit", 14, "u8", True),
    ("max_torque", 15, "u16", True),
    ("status_return_level", 17, "u8", True),
    ("shutdown", 18, "u8", True),
    ("torque_enable", 24, "u8", True),
    ("led", 25, "u8", True),
    ("d_gain", 27, "u8", True),
    ("i_gain", 28, "u8", True),
    ("p_gain", 29, "u8", True),
    ("goal_position", 30, "i16", True),
    ("moving_speed", 32, "u16", True),
    ("torque_limit", 35, "u16", True),
    ("present_position", 37, "i16", False),
    ("present_speed", 39, "u16", False),
    ("present_load", 41, "u16", False),
    ("present_voltage", 45, "u8", False),
    ("present_temperature", 46, "u8", False),
    ("registered", 47, "u8", False),
    ("moving", 49, "u8", False),
    ("hardware_error_status", 50, "u8", False),
    ("punch", 51, "u16", True),
]
ADDRESS = {name: addr for name, addr, *_ in REGISTERS}
WIDTH = {"u8": 1, "u16": 2, "i16": 2}
# Values whose bytes all differ, so a wrong width, sign or byte order shows.
SAMPLE = {"u8": 0xA7, "u16": 0xBEEF, "i16": -4660}
OTHER_SAMPLE = {"u8": 0x3C, "u16": 0x1234, "i16": 22136}

COMMON_SIGNATURES = {
    "ping": "($self, id)",
    "reboot": "($self, id)",
    "factory_reset": "($self, id, conserve_id_only=True, conserve_id_and_baudrate=True)",
    "read_raw_data": "($self, id, addr, length)",
    "write_raw_data": "($self, id, addr, data)",
    "sync_read_raw_data": "($self, ids, addr, length)",
    "sync_write_raw_data": "($self, ids, addr, data)",
}

OUT_OF_RANGE = r"^out of range integral type conversion attempted$"

READABLE = [pytest.param(*r, id=r[0]) for r in REGISTERS]
WRITABLE = [pytest.param(*r, id=r[0]) for r in REGISTERS if r[3]]


def u16(value):
    return value.to_bytes(2, "little")


def encode(raw_type, value):
    return value.to_bytes(WIDTH[raw_type], "little", signed=raw_type == "i16")


def decode(raw_type, data):
    return int.from_bytes(data, "little", signed=raw_type == "i16")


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
    for servo_id, servo in servos.items():
        servo.set(3, bytes([servo_id]))
    controller = Controller(bus_v2.path, 1_000_000, REPLY_TIMEOUT)
    yield bus_v2, controller, servos
    del controller


# --- class and method table ----------------------------------------------------


def test_class_is_a_builtin_type_with_the_constructor_signature():
    assert Controller.__module__ == "builtins"
    assert Controller.__text_signature__ == "(serial_port, baudrate, timeout)"
    assert not Controller.__doc__


def test_public_methods_are_the_plain_register_forms_and_the_common_methods():
    expected = set(COMMON_SIGNATURES)
    for name, _, _, writable in REGISTERS:
        verbs = ["read", "sync_read"] + (["write", "sync_write"] if writable else [])
        expected |= {f"{verb}_{name}" for verb in verbs}
    assert {name for name in dir(Controller) if not name.startswith("_")} == expected


@pytest.mark.parametrize("name, addr, raw_type, writable", READABLE)
def test_register_methods_carry_their_signatures_and_docstrings(name, addr, raw_type, writable):
    expected = {
        # Reads carry the signature only.
        f"read_{name}": ("($self, id)", None),
        f"sync_read_{name}": ("($self, ids)", None),
    }
    if writable:
        expected[f"write_{name}"] = (
            "($self, id, value)", f"Write register *$name* (addr: $addr, type: {raw_type})")
        expected[f"sync_write_{name}"] = (
            "($self, ids, values)", f"Sync write register *$name* (addr: $addr, type: {raw_type})")
    for method_name, (signature, doc) in expected.items():
        method = getattr(Controller, method_name)
        assert (method.__text_signature__, method.__doc__) == (signature, doc), method_name


@pytest.mark.parametrize("method, signature", COMMON_SIGNATURES.items())
def test_common_method_carries_its_signature_and_nothing_else(method, signature):
    assert getattr(Controller, method).__text_signature__ == signature
    assert getattr(Controller, method).__doc__ is None


# --- ping, reboot and factory reset ----------------------------------------------


@pytest.mark.parametrize(
    "method, packet",
    [("ping", "FF FF FD 00 01 03 00 01 19 4E"), ("reboot", "FF FF FD 00 01 03 00 08 2F 4E")],
)
def test_ping_and_reboot_send_the_exact_instruction_and_return_true(rig, method, packet):
    bus, controller, servos = rig
    assert getattr(controller, method)(1) is True
    assert wire(bus) == [h(packet)]
    assert servos[1].rebooted == (1 if method == "reboot" else 0)


@pytest.mark.parametrize("method", ["ping", "reboot"])
@pytest.mark.parametrize(
    "fault, answered",
    [(Silent(), False), (BadChecksum(), False), (WrongId(2), False), (ErrorByte(0x80), True)],
    ids=["silent", "bad-crc", "other-id", "error-bits"],
)
def test_ping_and_reboot_report_whether_a_valid_reply_came(rig, method, fault, answered):
    bus, controller, servos = rig
    bus.script(1, fault)
    assert getattr(controller, method)(1) is answered
    assert getattr(controller, method)(1) is True


def test_broadcast_ping_is_false_although_every_servo_answers(rig):
    bus, controller, servos = rig
    assert controller.ping(BROADCAST) is False
    assert wire(bus)[0] == instruction_packet("v2", BROADCAST, PING)


@pytest.mark.parametrize(
    "args, kwargs, option, packet",
    [
        ((), {}, 0x02, "FF FF FD 00 01 04 00 06 02 AB E6"),
        ((), {"conserve_id_and_baudrate": False}, 0x01, "FF FF FD 00 01 04 00 06 01 A1 E6"),
        ((True, False), {}, 0x01, "FF FF FD 00 01 04 00 06 01 A1 E6"),
        ((False, False), {}, 0xFF, "FF FF FD 00 01 04 00 06 FF A6 64"),
        ((False,), {}, 0x02, "FF FF FD 00 01 04 00 06 02 AB E6"),
    ],
    ids=["defaults", "keep-id-by-keyword", "keep-id", "keep-nothing", "keep-id-and-baudrate"],
)
def test_factory_reset_is_always_sent_with_the_option_byte_of_its_flags(rig, args, kwargs, option, packet):
    bus, controller, servos = rig
    assert controller.factory_reset(1, *args, **kwargs) is None
    assert wire(bus) == [h(packet)]
    assert servos[1].factory_resets == [option]


@pytest.mark.parametrize("flag", [0, None], ids=["int", "none"])
def test_factory_reset_flags_must_be_bools(rig, flag):
    bus, controller, servos = rig
    with pytest.raises(TypeError, match=r"^argument 'conserve_id_only'"):
        controller.factory_reset(1, flag, flag)
    assert_nothing_sent(bus)


def test_factory_reset_whose_reply_is_lost_raises_although_the_servo_reset(rig):
    bus, controller, servos = rig
    bus.script(1, Silent())
    with pytest.raises(RuntimeError, match=r"^Operation timed out$"):
        controller.factory_reset(1)
    assert servos[1].factory_resets == [0x02]


# --- raw data --------------------------------------------------------------------


def test_read_raw_data_sends_the_exact_instruction_and_decodes_the_exact_reply(rig):
    bus, controller, servos = rig
    bus.script(1, Raw(h("FF FF FD 00 01 07 00 55 00 5E 01 1E 15 47")))
    assert controller.read_raw_data(1, 0, 3) == [94, 1, 30]
    assert wire(bus) == [h("FF FF FD 00 01 07 00 02 00 00 03 00 22 D7")]


def test_read_raw_data_of_length_zero_returns_what_the_reply_carries(rig):
    bus, controller, servos = rig
    assert controller.read_raw_data(1, 24, 0) == []
    bus.script(1, Params(b"\x07"))
    assert controller.read_raw_data(1, 24, 0) == [7]
    packet = instruction_packet("v2", 1, READ, h("18 00 00 00"))
    assert wire(bus, 2) == [packet, packet]


@pytest.mark.parametrize(
    "data, packet",
    [([1, 1], "FF FF FD 00 01 07 00 03 18 00 01 01 5A 3B"), ([], "FF FF FD 00 01 05 00 03 18 00 6B 75")],
    ids=["two-bytes", "no-bytes"],
)
def test_write_raw_data_sends_the_exact_instruction(rig, data, packet):
    bus, controller, servos = rig
    assert controller.write_raw_data(1, 24, data) is None
    assert wire(bus) == [h(packet)]
    assert servos[1].get(24, len(data)) == bytes(data)


def test_sync_read_raw_data_sends_the_exact_instruction_and_decodes_the_exact_replies(rig):
    bus, controller, servos = rig
    bus.script(1, Raw(h("FF FF FD 00 01 06 00 55 00 00 02 C9 5B")))
    bus.script(2, Raw(h("FF FF FD 00 02 06 00 55 00 FF 01 FC DA")))
    assert controller.sync_read_raw_data([1, 2], 37, 2) == [b"\x00\x02", b"\xff\x01"]
    assert wire(bus) == [h("FF FF FD 00 FE 09 00 82 25 00 02 00 01 02 67 7A")]


@pytest.mark.parametrize(
    "data",
    [[[0, 2], [255, 1]], [b"\x00\x02", bytearray(b"\xff\x01")]],
    ids=["lists", "bytes-and-bytearray"],
)
def test_sync_write_raw_data_sends_the_exact_instruction(rig, data):
    bus, controller, servos = rig
    assert controller.sync_write_raw_data([1, 2], 30, data) is None
    assert wire(bus) == [h("FF FF FD 00 FE 0D 00 83 1E 00 02 00 01 00 02 02 FF 01 05 AD")]
    assert servos[1].get(30, 2) == h("00 02")
    assert servos[2].get(30, 2) == h("FF 01")


@pytest.mark.parametrize(
    "ids, data",
    [([1, 2], [[1], [1, 1]]), ([1], []), ([], [[1]])],
    ids=["entries-differ", "no-data", "no-ids"],
)
def test_sync_write_raw_data_refuses_mismatched_data_and_sends_nothing(rig, ids, data):
    bus, controller, servos = rig
    with pytest.raises(ValueError):
        controller.sync_write_raw_data(ids, 24, data)
    assert_nothing_sent(bus)


def test_sync_write_raw_data_of_nothing_sends_nothing(rig):
    bus, controller, servos = rig
    assert controller.sync_write_raw_data([], 24, []) is None
    assert_nothing_sent(bus)


# --- single reads ----------------------------------------------------------------


@pytest.mark.parametrize("name, addr, raw_type, writable", READABLE)
def test_read_fetches_the_register_width_at_its_address(rig, name, addr, raw_type, writable):
    bus, controller, servos = rig
    # Every byte differs from its neighbours, and the high bytes have their sign bit set.
    servos[2].set(0, bytes((i * 37 + 0x91) & 0xFF for i in range(256)))

    result = getattr(controller, f"read_{name}")(2)

    width = WIDTH[raw_type]
    assert result == [decode(raw_type, servos[2].get(addr, width))]
    assert type(result[0]) is int
    assert wire(bus) == [instruction_packet("v2", 2, READ, u16(addr) + u16(width))]


@pytest.mark.parametrize(
    "method, memory, expected",
    [
        ("read_model_number", "FF FF", 65535),
        ("read_present_position", "FF FF", -1),
        ("read_goal_position", "00 80", -32768),
        ("read_goal_position", "FF 7F", 32767),
        ("read_punch", "00 80", 32768),
        ("read_cw_angle_limit", "38 FF", 65336),
        ("read_present_position", "38 FF", -200),
        ("read_hardware_error_status", "FF", 255),
    ],
)
def test_read_decodes_the_limits_of_each_raw_type(rig, method, memory, expected):
    bus, controller, servos = rig
    servos[1].set(ADDRESS[method.removeprefix("read_")], h(memory))
    assert getattr(controller, method)(1) == [expected]


@pytest.mark.parametrize("name", ["torque_enable", "led", "registered", "moving"])
def test_flag_registers_read_as_ints_not_bools(rig, name):
    bus, controller, servos = rig
    servos[1].set(ADDRESS[name], b"\x01")
    servos[2].set(ADDRESS[name], b"\x02")
    result = getattr(controller, f"read_{name}")(1) + getattr(controller, f"sync_read_{name}")([2, 1])
    assert result == [1, 2, 1]
    assert [type(value) for value in result] == [int, int, int]


def test_read_returns_the_value_even_when_the_reply_flags_a_hardware_error(rig):
    bus, controller, servos = rig
    servos[1].set(50, b"\x05")
    bus.script(1, ErrorByte(0x80))
    assert controller.read_hardware_error_status(1) == [0x05]


@pytest.mark.parametrize(
    "fault, message",
    [
        (Silent(), "Operation timed out"),
        (Truncate(10), "Operation timed out"),
        (BadChecksum(), "Checksum error"),
        (WrongId(2), "Incorrect id (1 instead of 2)"),
    ],
    ids=["silent", "truncated", "bad-crc", "other-id"],
)
def test_read_raises_on_a_bad_reply_and_the_next_read_works(rig, fault, message):
    bus, controller, servos = rig
    servos[1].set(51, u16(288))
    bus.script(1, fault)
    with pytest.raises(RuntimeError) as raised:
        controller.read_punch(1)
    assert str(raised.value) == message
    assert controller.read_punch(1) == [288]


@pytest.mark.parametrize(
    "method, memory, reply, width, value",
    [
        ("read_led", "01", "", 1, 1),
        ("read_id", "01", "01 00", 1, 1),
        ("read_punch", "20 01", "20", 2, 288),
        ("read_goal_position", "38 FF", "38 FF 00", 2, -200),
        ("read_present_position", "38 FF", "", 2, -200),
    ],
)
def test_read_with_a_reply_of_the_wrong_width_raises_and_the_next_read_works(
        rig, method, memory, reply, width, value):
    bus, controller, servos = rig
    servos[1].set(ADDRESS[method.removeprefix("read_")], h(memory))
    bus.script(1, Params(h(reply)))

    with pytest.raises(RuntimeError) as raised:
        getattr(controller, method)(1)
    assert str(raised.value) == f"Unexpected reply length: expected {width} bytes, got {len(h(reply))}"
    assert getattr(controller, method)(1) == [value]


@pytest.mark.parametrize("method, memory, value", [("read_goal_position", "FF FD", -513),
                                                   ("read_present_load", "FF FD", 0xFDFF)])
def test_register_read_removes_the_stuffing_from_the_reply(rig, method, memory, value):
    bus, controller, servos = rig
    # With the error byte FF, the reply carries FF FF FD, stuffed on the wire.
    servos[1].error_byte = 0xFF
    servos[1].set(ADDRESS[method.removeprefix("read_")], h(memory))
    assert getattr(controller, method)(1) == [value]
    assert h("55 FF FF FD FD") in bus.sent


# --- single writes ---------------------------------------------------------------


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
    "call, packet",
    [
        (lambda c: c.write_goal_position(1, -200), "FF FF FD 00 01 07 00 03 1E 00 38 FF 5D 57"),
        (lambda c: c.write_torque_enable(1, 1), "FF FF FD 00 01 06 00 03 18 00 01 38 E2"),
        (lambda c: c.write_torque_enable(1, True), "FF FF FD 00 01 06 00 03 18 00 01 38 E2"),
        # FF FD alone is not the header sequence: nothing is stuffed.
        (lambda c: c.write_goal_position(1, -513), "FF FF FD 00 01 07 00 03 1E 00 FF FD 5E 45"),
    ],
    ids=["goal_position", "torque_enable", "torque_enable-true", "goal_position-not-stuffed"],
)
def test_write_sends_the_exact_instruction(rig, call, packet):
    bus, controller, servos = rig
    assert call(controller) is None
    assert wire(bus) == [h(packet)]


def test_write_returns_none_on_the_exact_reply_even_when_it_flags_an_error(rig):
    bus, controller, servos = rig
    bus.script(1, Raw(h("FF FF FD 00 01 04 00 55 00 A1 0C")), ErrorByte(0x80))
    assert controller.write_goal_position(1, -200) is None
    assert controller.write_goal_position(1, 512) is None
    assert servos[1].get(30, 2) == u16(512)


@pytest.mark.parametrize(
    "method, value, stored",
    [
        ("write_led", True, "01"),
        ("write_control_mode", 255, "FF"),
        ("write_goal_position", -1, "FF FF"),
        ("write_goal_position", -32768, "00 80"),
        ("write_goal_position", 32767, "FF 7F"),
        ("write_punch", 65535, "FF FF"),
        ("write_cw_angle_limit", 65535, "FF FF"),
    ],
)
def test_write_accepts_the_limits_of_each_raw_type(rig, method, value, stored):
    bus, controller, servos = rig
    addr = ADDRESS[method.removeprefix("write_")]
    servos[1].set(addr, bytes([0x5A]) * len(h(stored)))
    getattr(controller, method)(1, value)
    assert servos[1].get(addr, len(h(stored))) == h(stored)


@pytest.mark.parametrize(
    "method, value, error, message",
    [
        ("write_led", 256, OverflowError, OUT_OF_RANGE),
        ("write_led", -1, OverflowError, OUT_OF_RANGE),
        ("write_goal_position", 32768, OverflowError, OUT_OF_RANGE),
        ("write_goal_position", -32769, OverflowError, OUT_OF_RANGE),
        ("write_punch", 65536, OverflowError, OUT_OF_RANGE),
        ("write_punch", -1, OverflowError, OUT_OF_RANGE),
        ("write_led", 1.0, TypeError, r"^argument 'value'"),
        # No radians on this servo: a float position is refused, not converted.
        ("write_goal_position", 0.5, TypeError, r"^argument 'value'"),
        ("write_cw_angle_limit", 1.0, TypeError, r"^argument 'value'"),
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
        controller.write_id(256, "x")
    assert_nothing_sent(bus)


def test_write_to_the_broadcast_id_takes_effect_but_times_out_waiting_for_a_reply(rig):
    bus, controller, servos = rig
    with pytest.raises(RuntimeError, match=r"^Operation timed out$"):
        controller.write_led(BROADCAST, 1)
    assert wire(bus) == [instruction_packet("v2", BROADCAST, WRITE, h("19 00 01"))]
    assert [servo.get(25, 1) for servo in servos.values()] == [b"\x01"] * 3
    assert controller.read_led(2) == [1]


# --- sync reads ------------------------------------------------------------------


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


def test_sync_read_sends_the_exact_instruction_and_decodes_signed_positions(rig):
    bus, controller, servos = rig
    bus.script(1, Params(h("00 02")))
    bus.script(2, Params(h("FF FF")))
    assert controller.sync_read_present_position([1, 2]) == [512, -1]
    assert wire(bus) == [h("FF FF FD 00 FE 09 00 82 25 00 02 00 01 02 67 7A")]


def test_sync_read_decodes_unsigned_speeds(rig):
    bus, controller, servos = rig
    bus.script(1, Params(h("00 02")))
    bus.script(2, Params(h("FF FF")))
    assert controller.sync_read_present_speed([1, 2]) == [512, 65535]


def test_sync_read_of_no_ids_sends_the_instruction_and_returns_an_empty_list(rig):
    bus, controller, servos = rig
    assert controller.sync_read_present_position([]) == []
    assert wire(bus) == [h("FF FF FD 00 FE 07 00 82 25 00 02 00 0E DB")]


def test_sync_read_of_a_repeated_id_reads_one_reply_per_entry(rig):
    bus, controller, servos = rig
    bus.script(3, Params(h("38 FF")))
    servos[3].set(30, u16(512))
    assert controller.sync_read_goal_position([3, 3]) == [-200, 512]
    assert wire(bus) == [instruction_packet("v2", BROADCAST, SYNC_READ, h("1E 00 02 00 03 03"))]


@pytest.mark.parametrize(
    "ids, faulty, fault, message",
    [
        ([1, 2], 2, Silent(), "Operation timed out"),
        # servo 3 answers where servo 2 should have
        ([1, 2, 3], 2, Silent(), "Incorrect id (2 instead of 3)"),
        ([1, 2], 1, WrongId(5), "Incorrect id (1 instead of 5)"),
        ([1, 2], 2, BadChecksum(), "Checksum error"),
    ],
    ids=["last-silent", "middle-silent", "other-id", "bad-crc"],
)
def test_sync_read_fails_as_a_whole_on_a_bad_reply_and_the_next_one_works(rig, ids, faulty, fault, message):
    bus, controller, servos = rig
    bus.script(faulty, fault)
    with pytest.raises(RuntimeError) as raised:
        controller.sync_read_id(ids)
    assert str(raised.value) == message
    # Replies still on their way when the call gave up are left to the next call's drain.
    bus.wait_quiet()
    assert controller.sync_read_id([1, 2, 3]) == [1, 2, 3]


@pytest.mark.parametrize(
    "method, bad_servo, reply, width",
    [
        ("sync_read_led", 1, "", 1),
        ("sync_read_id", 2, "02 02", 1),
        ("sync_read_punch", 3, "01", 2),
        ("sync_read_present_position", 2, "00 02 00", 2),
    ],
)
def test_sync_read_reply_of_the_wrong_width_raises_and_the_controller_recovers(rig, method, bad_servo, reply, width):
    bus, controller, servos = rig
    bus.script(bad_servo, Params(h(reply)))
    with pytest.raises(RuntimeError) as raised:
        getattr(controller, method)([1, 2, 3])
    assert str(raised.value) == f"Unexpected reply length: expected {width} bytes, got {len(h(reply))}"
    # Replies still on their way when the call gave up are left to the next call's drain.
    bus.wait_quiet()
    assert controller.sync_read_id([1, 2, 3]) == [1, 2, 3]


# --- sync writes -----------------------------------------------------------------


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
    "call, packet",
    [
        (lambda c: c.sync_write_goal_position([1, 2], [512, -1]),
         "FF FF FD 00 FE 0D 00 83 1E 00 02 00 01 00 02 02 FF FF 02 2F"),
        (lambda c: c.sync_write_led([1, 2, 3], [1, 0, 1]),
         "FF FF FD 00 FE 0D 00 83 19 00 01 00 01 01 02 00 03 01 3A 35"),
        (lambda c: c.sync_write_punch([1, 2], [32, 65535]),
         "FF FF FD 00 FE 0D 00 83 33 00 02 00 01 20 00 02 FF FF 41 6A"),
        (lambda c: c.sync_write_goal_position([5], [-32768]),
         "FF FF FD 00 FE 0A 00 83 1E 00 02 00 05 00 80 C5 61"),
    ],
    ids=["goal_position", "led", "punch", "goal_position-min"],
)
def test_sync_write_sends_the_exact_instruction_and_reads_nothing(rig, call, packet):
    bus, controller, servos = rig
    assert call(controller) is None
    assert wire(bus) == [h(packet)]
    assert bus.sent == b""


@pytest.mark.parametrize(
    "method, ids, values",
    [
        ("sync_write_led", [1, 2, 3], [1, 0]),
        ("sync_write_led", [1], [1, 0, 1]),
        ("sync_write_id", [], [7]),
        ("sync_write_goal_position", [1], []),
    ],
    ids=["fewer-values", "more-values", "no-ids", "no-values"],
)
def test_sync_write_refuses_values_of_another_length_than_ids_and_sends_nothing(rig, method, ids, values):
    bus, controller, servos = rig
    with pytest.raises(ValueError):
        getattr(controller, method)(ids, values)
    assert_nothing_sent(bus)


def test_sync_write_converts_every_value_before_comparing_the_lengths(rig):
    bus, controller, servos = rig
    with pytest.raises(OverflowError):
        controller.sync_write_led([1], [1, 256])
    assert_nothing_sent(bus)


@pytest.mark.parametrize("method", ["sync_write_led", "sync_write_goal_position", "sync_write_punch"])
def test_sync_write_with_no_ids_and_no_values_sends_nothing(rig, method):
    bus, controller, servos = rig
    assert getattr(controller, method)([], []) is None
    assert_nothing_sent(bus)


@pytest.mark.parametrize(
    "method, ids, values, error, message",
    [
        ("sync_write_led", [1], [-1], OverflowError, OUT_OF_RANGE),
        ("sync_write_punch", [1], [-1], OverflowError, OUT_OF_RANGE),
        ("sync_write_goal_position", [1, 2], [0, 32768], OverflowError, OUT_OF_RANGE),
        ("sync_write_led", [1, 256], [1, 1], OverflowError, OUT_OF_RANGE),
        ("sync_write_led", [-1], [1], OverflowError, OUT_OF_RANGE),
        ("sync_write_goal_position", [1], [0.5], TypeError, None),
        ("sync_write_led", ["1"], [1], TypeError, None),
        ("sync_write_led", (1,), [1], TypeError, r"^argument 'ids': 'tuple' object is not an instance of 'list'$"),
    ],
)
def test_sync_write_argument_errors_send_nothing(rig, method, ids, values, error, message):
    bus, controller, servos = rig
    with pytest.raises(error, match=message):
        getattr(controller, method)(ids, values)
    assert_nothing_sent(bus)


def test_sync_write_accepts_the_u16_top_that_a_position_refuses(rig):
    bus, controller, servos = rig
    controller.sync_write_punch([1], [32768])
    wire(bus)
    assert servos[1].get(51, 2) == h("00 80")


# --- byte stuffing and instruction size ----------------------------------------------


@pytest.mark.parametrize(
    "call, packet",
    [
        (lambda c: c.write_raw_data(1, 24, [255, 255, 253]), "FF FF FD 00 01 09 00 03 18 00 FF FF FD FD AD 25"),
        # The id and the value together make the header sequence.
        (lambda c: c.sync_write_goal_position([255], [-513]),
         "FF FF FD 00 FE 0B 00 83 1E 00 02 00 FF FF FD FD 2A 99"),
    ],
    ids=["write-raw-data", "sync-write-across-id-and-value"],
)
def test_header_sequence_in_the_parameters_is_stuffed(rig, call, packet):
    bus, controller, servos = rig
    call(controller)
    assert wire(bus) == [h(packet)]


def test_stuffed_sync_write_reaches_the_servo_unchanged(rig):
    bus, controller, servos = rig
    far = bus.add_servo(0xFD)
    # servo 1's value ends in FF FF and the next entry's id is FD
    controller.sync_write_punch([1, 0xFD], [0xFFFF, 0x1234])
    (packet,) = wire(bus)
    assert h("FF FF FD FD 34 12") in packet
    assert servos[1].get(51, 2) == h("FF FF")
    assert far.get(51, 2) == h("34 12")


def test_sync_write_counts_stuffing_against_the_length_limit(rig):
    bus, controller, servos = rig
    # Each entry (id 255, value FF FD) is 3 bytes as given and 4 once stuffed:
    # 4 + 4 * 16382 = 65532 parameter bytes, the most the protocol carries.
    with pytest.raises(ValueError):
        controller.sync_write_goal_position([255] * 16383, [-513] * 16383)
    assert_nothing_sent(bus)

    controller.sync_write_goal_position([255] * 16382, [-513] * 16382)
    (packet,) = wire(bus)
    assert packet[5:7] == h("FF FF")
    assert packet == instruction_packet("v2", BROADCAST, SYNC_WRITE, h("1E 00 02 00") + h("FF FF FD") * 16382)


def test_sync_read_counts_stuffing_against_the_length_limit(rig):
    bus, controller, servos = rig
    ids = [0xFF, 0xFF, 0xFD] * 16382  # 4 + 49146 bytes as given, 65532 once stuffed
    with pytest.raises(ValueError):
        controller.sync_read_led(ids + [1])
    assert_nothing_sent(bus)

    # Nobody answers as servo 255: only the packet matters here.
    with pytest.raises(RuntimeError, match=r"^Operation timed out$"):
        controller.sync_read_led(ids)
    (packet,) = wire(bus)
    assert packet[5:7] == h("FF FF")
    assert packet == instruction_packet("v2", BROADCAST, SYNC_READ, h("19 00 01 00") + bytes(ids))
