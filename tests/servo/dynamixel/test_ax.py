"""AxPyController (AX servos, Dynamixel Protocol 1.0) on a fake bus.

Packets are checked byte for byte, either against hex dumps worked out by hand
or against the fake bus's own packet builder for the table-driven cases.
Replies that must be exact on the wire are scripted as raw bytes.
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
    Raw,
    Silent,
    Truncate,
    WrongId,
    instruction_packet,
)

Controller = motorbus.AxPyController
BROADCAST = 0xFE
h = bytes.fromhex

# name, address, raw type, writable, converted to radians
REGISTERS = [
    ("model_number", 0, "u16", False, False),
    ("firmware_version", 2, "u8", False, False),
    ("id", 3, "u8", True, False),
    ("baudrate", 4, "u8", True, False),
    ("return_delay_time", 5, "u8", True, False),
    ("cw_angle_limit", 6, "u16", True, True),
    ("ccw_angle_limit", 8, "u16", True, True),
    ("temperature_limit", 11, "u8", True, False),
    ("min_voltage_limit", 12, "u8", True, False),
    ("max_voltage_limit", 13, "u8", True, False),
    ("max_torque", 14, "u16", True, False),
    ("status_return_level", 16, "u8", True, False),
    ("alarm_led", 17, "u8", True, False),
    ("shutdown", 18, "u8", True, False),
    ("torque_enable", 24, "u8", True, False),
    ("led", 25, "u8", True, False),
    ("cw_compliance_margin", 26, "u8", True, False),
    ("ccw_compliance_margin", 27, "u8", True, False),
    ("cw_compliance_slope", 28, "u8", True, False),
    ("ccw_compliance_slope", 29, "u8", True, False),
    ("goal_position", 30, "u16", True, True),
    ("moving_speed", 32, "u16", True, False),
    ("torque_limit", 34, "u16", True, False),
    ("present_position", 36, "u16", False, True),
    ("present_speed", 38, "u16", False, False),
    ("present_load", 40, "u16", False, False),
    ("present_voltage", 42, "u8", False, False),
    ("present_temperature", 43, "u8", False, False),
    ("registered", 44, "u8", False, False),
    ("moving", 46, "u8", False, False),
    ("lock", 47, "u8", True, False),
    ("punch", 48, "u16", True, False),
]
WIDTH = {"u8": 1, "u16": 2}
# Values whose bytes all differ, so a wrong width or byte order shows.
SAMPLE = {"u8": 0xA7, "u16": 0xBEEF}
OTHER_SAMPLE = {"u8": 0x3C, "u16": 0x1234}

ANGLE_REGISTERS = [(name, addr) for name, addr, _, _, radians in REGISTERS if radians]
WRITABLE_ANGLE_REGISTERS = [(name, addr) for name, addr, _, writable, radians in REGISTERS if radians and writable]

COMMON_METHODS = {
    "ping": "ping($self, id)\n--\n\n",
    "reboot": "reboot($self, id)\n--\n\n",
    "factory_reset": "factory_reset($self, id, conserve_id_only=True, conserve_id_and_baudrate=True)\n--\n\n",
    "read_raw_data": "read_raw_data($self, id, addr, length)\n--\n\n",
    "write_raw_data": "write_raw_data($self, id, addr, data)\n--\n\n",
    "sync_read_raw_data": "sync_read_raw_data($self, ids, addr, length)\n--\n\n",
    "sync_write_raw_data": "sync_write_raw_data($self, ids, addr, data)\n--\n\n",
}

OUT_OF_RANGE = r"^out of range integral type conversion attempted$"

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


def register_param(register):
    return pytest.param(*register, id=register[0])


READABLE = [register_param(r) for r in REGISTERS]
WRITABLE = [register_param(r) for r in REGISTERS if r[3]]


def plain(verb, name, radians):
    """The method that moves the raw value: the `raw_` form on converted registers."""
    return f"{verb}_raw_{name}" if radians else f"{verb}_{name}"


def encode(raw_type, value):
    return value.to_bytes(WIDTH[raw_type], "little")


def u16(value):
    return value.to_bytes(2, "little")


def full_docstring(obj):
    """The docstring as stored, signature line included."""
    return f"{obj.__name__}{obj.__text_signature__}\n--\n\n{obj.__doc__ or ''}"


def checksum_line(packet):
    """The line a status packet with a bad checksum leaves on standard output."""
    computed = ~sum(packet[2:-1]) & 0xFF
    return f"read crc: {packet[-1]}, computed crc: {computed} data: {list(packet)}\n"


def wire(bus, count=1):
    """The instruction packets of the calls just made, once the bus has gone quiet."""
    bus.wait_for_packets(count)
    bus.wait_quiet()
    return list(bus.packets)


def assert_nothing_sent(bus):
    bus.wait_quiet()
    assert bus.packets == []


@pytest.fixture
def rig(bus_v1):
    servos = {servo_id: bus_v1.add_servo(servo_id) for servo_id in (1, 2, 3)}
    for servo_id, servo in servos.items():
        servo.set(3, bytes([servo_id]))
    controller = Controller(bus_v1.path, 1_000_000, REPLY_TIMEOUT)
    yield bus_v1, controller, servos
    del controller


# --- class and method table ----------------------------------------------------


def test_class_is_a_builtin_type_with_the_constructor_signature():
    assert Controller.__module__ == "builtins"
    assert full_docstring(Controller) == "AxPyController(serial_port, baudrate, timeout)\n--\n\n"
    assert motorbus.__all__[0] == "AxPyController"


def test_public_methods_are_the_register_forms_and_the_common_methods():
    expected = set(COMMON_METHODS)
    for name, _, _, writable, radians in REGISTERS:
        verbs = ["read", "sync_read"] + (["write", "sync_write"] if writable else [])
        expected |= {f"{verb}_{name}" for verb in verbs}
        if radians:
            expected |= {f"{verb}_raw_{name}" for verb in verbs}
    assert {name for name in dir(Controller) if not name.startswith("_")} == expected


@pytest.mark.parametrize("name, addr, raw_type, writable, radians", READABLE)
def test_register_has_exactly_its_methods_with_their_docstrings(name, addr, raw_type, writable, radians):
    forms = [("read", "id", "Read"), ("sync_read", "ids", "Sync read")]
    if writable:
        forms += [("write", "id, value", "Write"), ("sync_write", "ids, values", "Sync write")]
    expected = {}
    for verb, params, operation in forms:
        line = f"{operation} register *$name* (addr: $addr, type: {raw_type})"
        # Reads of unconverted registers carry the signature only.
        bare = verb in ("read", "sync_read") and not radians
        expected[f"{verb}_{name}"] = f"{verb}_{name}($self, {params})\n--\n\n" + ("" if bare else line)
        if radians:
            raw_line = f"{operation} raw register *$name* (addr: $addr, type: {raw_type})"
            expected[f"{verb}_raw_{name}"] = f"{verb}_raw_{name}($self, {params})\n--\n\n{raw_line}"

    for method_name, doc in expected.items():
        assert full_docstring(getattr(Controller, method_name)) == doc

    every_form = {f"{verb}{raw}_{name}" for verb in ("read", "write", "sync_read", "sync_write") for raw in ("", "_raw")}
    for method_name in every_form - expected.keys():
        assert not hasattr(Controller, method_name), method_name


@pytest.mark.parametrize(
    "method, doc",
    [
        ("write_id", "write_id($self, id, value)\n--\n\nWrite register *$name* (addr: $addr, type: u8)"),
        ("write_punch", "write_punch($self, id, value)\n--\n\nWrite register *$name* (addr: $addr, type: u16)"),
        ("sync_write_punch",
         "sync_write_punch($self, ids, values)\n--\n\nSync write register *$name* (addr: $addr, type: u16)"),
        ("sync_write_max_voltage_limit",
         "sync_write_max_voltage_limit($self, ids, values)\n--\n\n"
         "Sync write register *$name* (addr: $addr, type: u8)"),
        ("read_goal_position", "read_goal_position($self, id)\n--\n\nRead register *$name* (addr: $addr, type: u16)"),
        ("read_present_position",
         "read_present_position($self, id)\n--\n\nRead register *$name* (addr: $addr, type: u16)"),
        ("sync_read_raw_present_position",
         "sync_read_raw_present_position($self, ids)\n--\n\n"
         "Sync read raw register *$name* (addr: $addr, type: u16)"),
        ("sync_write_raw_ccw_angle_limit",
         "sync_write_raw_ccw_angle_limit($self, ids, values)\n--\n\n"
         "Sync write raw register *$name* (addr: $addr, type: u16)"),
        ("write_raw_goal_position",
         "write_raw_goal_position($self, id, value)\n--\n\nWrite raw register *$name* (addr: $addr, type: u16)"),
        ("read_punch", "read_punch($self, id)\n--\n\n"),
        ("sync_read_model_number", "sync_read_model_number($self, ids)\n--\n\n"),
        ("sync_read_moving_speed", "sync_read_moving_speed($self, ids)\n--\n\n"),
        *COMMON_METHODS.items(),
    ],
)
def test_docstring_is_stored_exactly(method, doc):
    assert full_docstring(getattr(Controller, method)) == doc


# --- constructor -----------------------------------------------------------------


def test_constructor_sends_nothing_and_accepts_a_zero_timeout(bus_v1):
    for timeout in (0, -0.0):
        controller = Controller(bus_v1.path, 1_000_000, timeout)
        del controller
    assert_nothing_sent(bus_v1)


def test_constructor_refuses_a_missing_port_and_a_port_already_held(bus_v1, tmp_path):
    with pytest.raises(OSError):
        Controller(str(tmp_path / "no-such-port"), 1_000_000, REPLY_TIMEOUT)
    held = Controller(bus_v1.path, 1_000_000, REPLY_TIMEOUT)
    with pytest.raises(OSError):
        Controller(bus_v1.path, 1_000_000, REPLY_TIMEOUT)
    del held


@pytest.mark.parametrize("timeout", [-1.0, math.nan, math.inf, 2.0**64])
def test_constructor_refuses_an_unusable_timeout_without_holding_the_port(bus_v1, timeout):
    with pytest.raises(ValueError):
        Controller(bus_v1.path, 1_000_000, timeout)
    # The port was never taken: a controller can open it right away.
    controller = Controller(bus_v1.path, 1_000_000, REPLY_TIMEOUT)
    del controller


# --- common methods --------------------------------------------------------------


@pytest.mark.parametrize(
    "method, packet",
    [("ping", "FF FF 01 02 01 FB"), ("reboot", "FF FF 01 02 08 F4")],
)
def test_ping_and_reboot_send_the_exact_instruction_and_report_the_reply(rig, method, packet):
    bus, controller, servos = rig
    assert getattr(controller, method)(1) is True
    assert wire(bus) == [h(packet)]


def test_reboot_reaches_the_servo(rig):
    bus, controller, servos = rig
    controller.reboot(2)
    assert servos[2].rebooted == 1


@pytest.mark.parametrize("method", ["ping", "reboot"])
@pytest.mark.parametrize(
    "fault",
    [Silent(), WrongId(5), Truncate(4)],
    ids=["silent", "wrong-id", "truncated"],
)
def test_ping_and_reboot_return_false_on_a_failed_reply_and_print_nothing(rig, capfd, method, fault):
    bus, controller, servos = rig
    bus.script(1, fault)
    assert getattr(controller, method)(1) is False
    assert controller.ping(1) is True
    assert capfd.readouterr().out == ""


def test_ping_of_an_absent_servo_returns_false(rig):
    bus, controller, servos = rig
    assert controller.ping(7) is False
    assert controller.ping(1) is True


def test_ping_with_a_bad_checksum_returns_false_and_prints_the_diagnostic(rig, capfd):
    bus, controller, servos = rig
    bus.script(1, Raw(h("FF FF 01 02 00 00")))
    assert controller.ping(1) is False
    assert capfd.readouterr().out == "read crc: 0, computed crc: 252 data: [255, 255, 1, 2, 0, 0]\n"
    assert controller.ping(1) is True
    assert capfd.readouterr().out == ""


def test_factory_reset_with_both_flags_false_sends_the_instruction(rig):
    bus, controller, servos = rig
    assert controller.factory_reset(1, False, False) is None
    assert wire(bus) == [h("FF FF 01 02 06 F6")]
    assert servos[1].factory_resets == [None]


@pytest.mark.parametrize(
    "call",
    [
        lambda c: c.factory_reset(1),
        lambda c: c.factory_reset(1, True, False),
        lambda c: c.factory_reset(1, False, True),
        lambda c: c.factory_reset(1, conserve_id_and_baudrate=False),
        lambda c: c.factory_reset(1, conserve_id_only=False),
    ],
    ids=["defaults", "id-only", "id-and-baudrate", "default-id-only", "default-id-and-baudrate"],
)
def test_factory_reset_keeping_anything_is_not_supported_and_sends_nothing(rig, call):
    bus, controller, servos = rig
    with pytest.raises(RuntimeError, match=r"^Operation not supported$"):
        call(controller)
    assert_nothing_sent(bus)
    assert servos[1].factory_resets == []
    assert controller.read_id(1) == [1]


@pytest.mark.parametrize("flag", [0, 1, None], ids=["zero", "one", "none"])
def test_factory_reset_flags_must_be_bools(rig, flag):
    bus, controller, servos = rig
    with pytest.raises(TypeError, match=r"^argument 'conserve_id_only'"):
        controller.factory_reset(1, flag, False)
    assert_nothing_sent(bus)


def test_read_raw_data_sends_the_exact_instruction_and_returns_the_reply_bytes(rig):
    bus, controller, servos = rig
    bus.script(1, Raw(h("FF FF 01 06 00 10 20 30 40 58")))
    assert controller.read_raw_data(1, 0, 4) == [16, 32, 48, 64]
    assert wire(bus) == [h("FF FF 01 04 02 00 04 F4")]


def test_read_raw_data_reaches_addresses_no_register_covers(rig):
    bus, controller, servos = rig
    servos[2].set(19, h("13 14 15 16 17"))
    assert controller.read_raw_data(2, 19, 5) == [0x13, 0x14, 0x15, 0x16, 0x17]
    assert wire(bus) == [instruction_packet("v1", 2, READ, bytes([19, 5]))]


@pytest.mark.parametrize("reply", ["01 02", "", "01 02 03 04 05 06"])
def test_read_raw_data_returns_whatever_count_the_servo_sent(rig, reply):
    bus, controller, servos = rig
    bus.script(1, Params(h(reply)))
    assert controller.read_raw_data(1, 0, 4) == list(h(reply))


def test_write_raw_data_sends_the_bytes_in_order_and_the_servo_stores_them(rig):
    bus, controller, servos = rig
    assert controller.write_raw_data(1, 19, [0xA1, 0xB2, 0xC3]) is None
    assert wire(bus) == [instruction_packet("v1", 1, WRITE, h("13 A1 B2 C3"))]
    assert servos[1].get(18, 5) == h("00 A1 B2 C3 00")


def test_write_raw_data_returns_none_when_the_reply_flags_an_error(rig):
    bus, controller, servos = rig
    bus.script(1, ErrorByte(0x08))
    assert controller.write_raw_data(1, 10, [7]) is None
    assert servos[1].get(10, 1) == b"\x07"


@pytest.mark.parametrize("data", [b"\x01", bytearray(b"\x01"), (1,)], ids=["bytes", "bytearray", "tuple"])
def test_write_raw_data_wants_a_list(rig, data):
    bus, controller, servos = rig
    with pytest.raises(TypeError, match=r"^argument 'data'"):
        controller.write_raw_data(1, 0, data)
    assert_nothing_sent(bus)


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda c: c.write_raw_data(1, 0, [256]), OverflowError),
        (lambda c: c.write_raw_data(1, 256, [0]), OverflowError),
        (lambda c: c.read_raw_data(1, 0, 256), OverflowError),
        (lambda c: c.read_raw_data(1, 0, 1.0), TypeError),
    ],
    ids=["data-byte", "addr", "length", "float-length"],
)
def test_raw_data_arguments_out_of_range_send_nothing(rig, call, error):
    bus, controller, servos = rig
    with pytest.raises(error):
        call(controller)
    assert_nothing_sent(bus)


def test_sync_read_raw_data_sends_the_exact_instruction_and_returns_bytes_per_servo(rig):
    bus, controller, servos = rig
    servos[1].set(0, h("0C 01"))
    servos[2].set(0, h("AA 55"))
    assert controller.sync_read_raw_data([1, 2], 0, 2) == [h("0C 01"), h("AA 55")]
    assert wire(bus) == [h("FF FF FE 06 82 00 02 01 02 74")]


def test_sync_read_raw_data_of_no_ids_sends_the_instruction_and_returns_an_empty_list(rig):
    bus, controller, servos = rig
    assert controller.sync_read_raw_data([], 0, 2) == []
    assert wire(bus) == [instruction_packet("v1", BROADCAST, SYNC_READ, h("00 02"))]


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda c: c.sync_read_raw_data((1, 2), 0, 2), TypeError, r"^argument 'ids'"),
        # The ids' elements are only looked at once every argument has passed.
        (lambda c: c.sync_read_raw_data(["x"], 300, 1), OverflowError, OUT_OF_RANGE),
        (lambda c: c.sync_read_raw_data(["x"], 0, 1), TypeError, None),
    ],
    ids=["tuple-ids", "bad-addr-first", "str-id"],
)
def test_sync_read_raw_data_argument_errors_send_nothing(rig, call, error, message):
    bus, controller, servos = rig
    with pytest.raises(error, match=message):
        call(controller)
    assert_nothing_sent(bus)


@pytest.mark.parametrize(
    "data",
    [
        [[0, 2], [0, 2]],
        [b"\x00\x02", bytearray(b"\x00\x02")],
        [(0, 2), b"\x00\x02"],
    ],
    ids=["lists", "bytes-and-bytearray", "tuple-and-bytes"],
)
def test_sync_write_raw_data_sends_the_exact_instruction(rig, data):
    bus, controller, servos = rig
    assert controller.sync_write_raw_data([1, 2], 30, data) is None
    assert wire(bus) == [h("FF FF FE 0A 83 1E 02 01 00 02 02 00 02 4D")]
    assert servos[1].get(30, 2) == servos[2].get(30, 2) == h("00 02")


@pytest.mark.parametrize(
    "data, error",
    [
        (["\x00\x02"], TypeError),
        ([[0, 256]], OverflowError),
        ((b"\x00\x02",), TypeError),
    ],
    ids=["str-entry", "byte-overflow", "tuple-outer"],
)
def test_sync_write_raw_data_refuses_bad_entries_and_sends_nothing(rig, data, error):
    bus, controller, servos = rig
    with pytest.raises(error):
        controller.sync_write_raw_data([1], 30, data)
    assert_nothing_sent(bus)


@pytest.mark.parametrize(
    "ids, data",
    [([1, 2], [b"\x01"]), ([1], [b"\x01", b"\x02"]), ([], [b"\x01"])],
)
def test_sync_write_raw_data_refuses_a_data_list_of_another_length_than_ids(rig, ids, data):
    bus, controller, servos = rig
    with pytest.raises(ValueError):
        controller.sync_write_raw_data(ids, 30, data)
    assert_nothing_sent(bus)


def test_sync_write_raw_data_of_nothing_sends_nothing(rig):
    bus, controller, servos = rig
    assert controller.sync_write_raw_data([], 30, []) is None
    assert_nothing_sent(bus)


# --- instruction size ------------------------------------------------------------


@pytest.mark.parametrize(
    "longest, one_more",
    [
        (lambda c: c.write_raw_data(1, 0, [0x5A] * 252), lambda c: c.write_raw_data(1, 0, [0x5A] * 253)),
        (lambda c: c.sync_read_raw_data([1, 2, 3] * 83 + [1, 2], 0, 1),
         lambda c: c.sync_read_raw_data([1, 2, 3] * 84, 0, 1)),
        (lambda c: c.sync_read_id([1, 2, 3] * 83 + [1, 2]), lambda c: c.sync_read_id([1, 2, 3] * 84)),
        (lambda c: c.sync_write_raw_data([1], 0, [bytes(250)]), lambda c: c.sync_write_raw_data([1], 0, [bytes(251)])),
    ],
    ids=["write-raw-data", "sync-read-raw-data", "sync-read-register", "sync-write-raw-data"],
)
def test_instruction_of_253_parameter_bytes_is_sent_and_one_byte_more_is_refused(rig, longest, one_more):
    bus, controller, servos = rig
    with pytest.raises(ValueError, match=r"^Instruction too long"):
        one_more(controller)
    assert_nothing_sent(bus)

    longest(controller)
    (packet,) = wire(bus)
    assert len(packet) == 6 + 253
    assert packet[3] == 255  # the length byte: parameters + instruction + checksum


@pytest.mark.parametrize(
    "method, width, most",
    [("sync_write_id", 1, 125), ("sync_write_punch", 2, 83), ("sync_write_raw_goal_position", 2, 83),
     ("sync_write_goal_position", 2, 83)],
)
def test_sync_write_carries_as_many_servos_as_fit_and_refuses_one_more(rig, method, width, most):
    bus, controller, servos = rig
    with pytest.raises(ValueError, match=r"^Instruction too long"):
        getattr(controller, method)([1] * (most + 1), [0] * (most + 1))
    assert_nothing_sent(bus)

    getattr(controller, method)([1] * most, [0] * most)
    (packet,) = wire(bus)
    assert len(packet) == 6 + 2 + most * (1 + width)


# --- single reads ----------------------------------------------------------------


@pytest.mark.parametrize("name, addr, raw_type, writable, radians", READABLE)
def test_read_fetches_the_register_width_at_its_address(rig, name, addr, raw_type, writable, radians):
    bus, controller, servos = rig
    servos[2].set(0, bytes((i * 37 + 0x91) & 0xFF for i in range(256)))

    result = getattr(controller, plain("read", name, radians))(2)

    width = WIDTH[raw_type]
    assert type(result) is list
    assert result == [int.from_bytes(servos[2].get(addr, width), "little")]
    assert type(result[0]) is int
    assert wire(bus) == [instruction_packet("v1", 2, READ, bytes([addr, width]))]


@pytest.mark.parametrize(
    "method, reply, packet, expected",
    [
        ("read_punch", "FF FF 01 04 00 34 12 B4", "FF FF 01 04 02 30 02 C6", [4660]),
        ("read_model_number", "FF FF 01 04 00 34 12 B4", "FF FF 01 04 02 00 02 F6", [4660]),
        ("read_id", "FF FF 01 03 00 01 FA", "FF FF 01 04 02 03 01 F4", [1]),
        ("read_led", "FF FF 01 03 00 FF FC", "FF FF 01 04 02 19 01 DE", [255]),
        ("read_present_load", "FF FF 01 04 00 00 04 F6", "FF FF 01 04 02 28 02 CE", [1024]),
        ("read_present_speed", "FF FF 01 04 00 00 06 F4", "FF FF 01 04 02 26 02 D0", [1536]),
        ("read_present_speed", "FF FF 01 04 00 FF FF FC", "FF FF 01 04 02 26 02 D0", [65535]),
        ("read_goal_position", "FF FF 01 04 00 00 02 F8", "FF FF 01 04 02 1E 02 D8", [0.0]),
        ("read_raw_goal_position", "FF FF 01 04 00 00 02 F8", "FF FF 01 04 02 1E 02 D8", [512]),
    ],
)
def test_read_sends_the_exact_instruction_and_decodes_the_exact_reply(rig, method, reply, packet, expected):
    bus, controller, servos = rig
    bus.script(1, Raw(h(reply)))
    result = getattr(controller, method)(1)
    assert result == expected
    assert type(result[0]) is type(expected[0])
    assert wire(bus) == [h(packet)]


@pytest.mark.parametrize("name", ["torque_enable", "led", "registered", "moving", "lock"])
def test_flag_registers_read_as_ints_not_bools(rig, name):
    bus, controller, servos = rig
    addr = {r[0]: r[1] for r in REGISTERS}[name]
    servos[1].set(addr, b"\x01")
    servos[2].set(addr, b"\x02")
    result = getattr(controller, f"read_{name}")(1) + getattr(controller, f"sync_read_{name}")([2, 1])
    assert result == [1, 2, 1]
    assert [type(value) for value in result] == [int, int, int]


@pytest.mark.parametrize("error", [0x01, 0x08, 0x80])
def test_read_returns_the_value_even_when_the_reply_flags_an_error(rig, error):
    bus, controller, servos = rig
    servos[1].set(48, u16(885))
    bus.script(1, ErrorByte(error))
    assert controller.read_punch(1) == [885]


@pytest.mark.parametrize(
    "fault, message",
    [
        (Silent(), "Operation timed out"),
        (Truncate(5), "Operation timed out"),
        (WrongId(5), "Parsing error"),
        (Raw(h("FF FF 01")), "Operation timed out"),
    ],
    ids=["silent", "truncated", "wrong-id", "header-only"],
)
def test_read_raises_on_a_bad_reply_prints_nothing_and_the_next_read_works(rig, capfd, fault, message):
    bus, controller, servos = rig
    bus.script(1, fault)
    with pytest.raises(RuntimeError) as raised:
        controller.read_id(1)
    assert str(raised.value) == message
    assert controller.read_id(1) == [1]
    assert capfd.readouterr().out == ""


@pytest.mark.parametrize(
    "method, reply",
    [
        ("read_id", "FF FF 01 02 00 00"),
        ("read_id", "FF FF 01 03 00 01 FB"),
        ("read_punch", "FF FF 01 04 00 34 12 00"),
        ("read_goal_position", "FF FF 01 04 00 00 02 FF"),
    ],
)
def test_read_with_a_bad_checksum_raises_and_prints_one_diagnostic_line(rig, capfd, method, reply):
    bus, controller, servos = rig
    servos[1].set(48, h("34 12"))
    bus.script(1, Raw(h(reply)))

    with pytest.raises(RuntimeError, match=r"^Checksum error$"):
        getattr(controller, method)(1)
    assert capfd.readouterr().out == checksum_line(h(reply))

    assert controller.read_id(1) == [1]
    assert capfd.readouterr().out == ""


def test_checksum_diagnostic_is_exact(rig, capfd):
    bus, controller, servos = rig
    bus.script(1, Raw(h("FF FF 01 02 00 00")))
    with pytest.raises(RuntimeError, match=r"^Checksum error$"):
        controller.read_led(1)
    assert capfd.readouterr().out == "read crc: 0, computed crc: 252 data: [255, 255, 1, 2, 0, 0]\n"


@pytest.mark.parametrize(
    "method, memory_addr, memory, reply, width, value",
    [
        ("read_led", 25, "01", "01 02", 1, 1),
        ("read_led", 25, "01", "", 1, 1),
        ("read_punch", 48, "34 12", "34", 2, 4660),
        ("read_punch", 48, "34 12", "34 12 00", 2, 4660),
        ("read_raw_present_position", 36, "00 02", "00", 2, 512),
        ("read_goal_position", 30, "00 02", "00 02 00", 2, 0.0),
    ],
)
def test_read_with_a_reply_of_the_wrong_width_raises_and_the_next_read_works(
        rig, method, memory_addr, memory, reply, width, value):
    bus, controller, servos = rig
    servos[1].set(memory_addr, h(memory))
    bus.script(1, Params(h(reply)))

    with pytest.raises(RuntimeError) as raised:
        getattr(controller, method)(1)
    assert str(raised.value) == f"Unexpected reply length: expected {width} bytes, got {len(h(reply))}"
    assert getattr(controller, method)(1) == [value]


@pytest.mark.parametrize(
    "servo_id, error", [(256, OverflowError), (-1, OverflowError), (1.0, TypeError), ("1", TypeError)]
)
def test_read_refuses_an_id_that_is_not_a_byte_and_sends_nothing(rig, servo_id, error):
    bus, controller, servos = rig
    with pytest.raises(error):
        controller.read_id(servo_id)
    assert_nothing_sent(bus)


# --- single writes ---------------------------------------------------------------


@pytest.mark.parametrize("name, addr, raw_type, writable, radians", WRITABLE)
def test_write_stores_the_value_at_the_register_address_only(rig, name, addr, raw_type, writable, radians):
    bus, controller, servos = rig
    before = bytes([0x11]) * 256
    servos[2].set(0, before)

    value = SAMPLE[raw_type]
    assert getattr(controller, plain("write", name, radians))(2, value) is None

    data = encode(raw_type, value)
    assert wire(bus) == [instruction_packet("v1", 2, WRITE, bytes([addr]) + data)]
    assert bytes(servos[2].memory) == before[:addr] + data + before[addr + len(data):]


@pytest.mark.parametrize(
    "call, packet",
    [
        (lambda c: c.write_moving_speed(1, 512), "FF FF 01 05 03 20 00 02 D4"),
        (lambda c: c.write_punch(2, 32), "FF FF 02 05 03 30 20 00 A5"),
        (lambda c: c.write_id(1, 5), "FF FF 01 04 03 03 05 EF"),
        (lambda c: c.write_torque_enable(1, True), "FF FF 01 04 03 18 01 DE"),
        (lambda c: c.write_torque_enable(1, 2), "FF FF 01 04 03 18 02 DD"),
        (lambda c: c.write_ccw_compliance_margin(3, 5), "FF FF 03 04 03 1B 05 D5"),
        (lambda c: c.write_goal_position(1, 0.0), "FF FF 01 05 03 1E 00 02 D6"),
        (lambda c: c.write_raw_goal_position(1, 1024), "FF FF 01 05 03 1E 00 04 D4"),
        (lambda c: c.write_punch(value=32, id=2), "FF FF 02 05 03 30 20 00 A5"),
    ],
    ids=["moving_speed", "punch", "id", "torque_enable-true", "torque_enable-2", "ccw_compliance_margin",
         "goal_position", "raw-goal_position-1024", "keywords"],
)
def test_write_sends_the_exact_instruction(rig, call, packet):
    bus, controller, servos = rig
    assert call(controller) is None
    assert wire(bus) == [h(packet)]


@pytest.mark.parametrize("reply", ["FF FF 01 02 00 FC", "FF FF 01 02 08 F4", "FF FF 01 02 FF FD"])
def test_write_returns_none_whatever_error_bits_the_reply_carries(rig, reply):
    bus, controller, servos = rig
    bus.script(1, Raw(h(reply)))
    assert controller.write_moving_speed(1, 512) is None


@pytest.mark.parametrize(
    "method, addr, value, stored",
    [
        ("write_id", 3, 0, "00"),
        ("write_led", 25, 255, "FF"),
        ("write_lock", 47, True, "01"),
        ("write_shutdown", 18, False, "00"),
        ("write_punch", 48, 65535, "FF FF"),
        ("write_raw_goal_position", 30, 65535, "FF FF"),
        ("write_raw_cw_angle_limit", 6, 0, "00 00"),
    ],
)
def test_write_accepts_the_limits_of_each_raw_type(rig, method, addr, value, stored):
    bus, controller, servos = rig
    servos[1].set(addr, bytes([0x5A]) * len(h(stored)))
    getattr(controller, method)(1, value)
    assert servos[1].get(addr, len(h(stored))) == h(stored)


@pytest.mark.parametrize(
    "method, value, error, message",
    [
        ("write_id", 256, OverflowError, OUT_OF_RANGE),
        ("write_id", -1, OverflowError, OUT_OF_RANGE),
        ("write_led", 256, OverflowError, OUT_OF_RANGE),
        ("write_punch", 65536, OverflowError, OUT_OF_RANGE),
        ("write_raw_goal_position", 65536, OverflowError, OUT_OF_RANGE),
        ("write_raw_ccw_angle_limit", -1, OverflowError, OUT_OF_RANGE),
        ("write_led", 1.0, TypeError, r"^argument 'value'"),
        ("write_raw_goal_position", 512.0, TypeError, r"^argument 'value'"),
        ("write_punch", None, TypeError, r"^argument 'value'"),
        ("write_goal_position", "1.0", TypeError, r"^argument 'value'"),
        ("write_goal_position", None, TypeError, r"^argument 'value'"),
        ("write_goal_position", 10**400, OverflowError, None),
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


@pytest.mark.parametrize(
    "fault, message",
    [(Silent(), "Operation timed out"), (WrongId(2), "Parsing error"), (BadChecksum(), "Checksum error")],
    ids=["silent", "wrong-id", "bad-checksum"],
)
def test_write_raises_on_a_bad_reply_after_sending_and_the_next_write_works(rig, capfd, fault, message):
    bus, controller, servos = rig
    bus.script(1, fault)
    with pytest.raises(RuntimeError) as raised:
        controller.write_punch(1, 100)
    assert str(raised.value) == message
    # The servo got the instruction all the same.
    assert servos[1].get(48, 2) == u16(100)

    controller.write_punch(1, 200)
    assert servos[1].get(48, 2) == u16(200)
    printed = capfd.readouterr().out
    if isinstance(fault, BadChecksum):
        assert printed == checksum_line(h("FF FF 01 02 00 FC")[:-1] + b"\x03")
    else:
        assert printed == ""


def test_write_to_the_broadcast_id_is_sent_and_then_waits_for_a_reply_from_it(rig):
    bus, controller, servos = rig
    with pytest.raises(RuntimeError, match=r"^Operation timed out$"):
        controller.write_led(BROADCAST, 1)
    assert wire(bus) == [h("FF FF FE 04 03 19 01 E0")]
    assert [servo.get(25, 1) for servo in servos.values()] == [b"\x01"] * 3
    assert controller.read_led(2) == [1]


# --- sync reads ------------------------------------------------------------------


@pytest.mark.parametrize("name, addr, raw_type, writable, radians", READABLE)
def test_sync_read_returns_one_value_per_id_in_the_order_given(rig, name, addr, raw_type, writable, radians):
    bus, controller, servos = rig
    for servo_id, servo in servos.items():
        servo.set(0, bytes((i * 29 + servo_id * 71) & 0xFF for i in range(256)))

    ids = [3, 1, 2]
    result = getattr(controller, plain("sync_read", name, radians))(ids)

    width = WIDTH[raw_type]
    assert result == [int.from_bytes(servos[i].get(addr, width), "little") for i in ids]
    assert len(set(result)) == 3
    assert wire(bus) == [instruction_packet("v1", BROADCAST, SYNC_READ, bytes([addr, width]) + bytes(ids))]


@pytest.mark.parametrize(
    "method, ids, replies, packet, expected",
    [
        ("sync_read_present_load", [1, 2], {1: "FF FF 01 04 00 23 01 D6", 2: "FF FF 02 04 00 00 04 F5"},
         "FF FF FE 06 82 28 02 01 02 4C", [291, 1024]),
        ("sync_read_present_temperature", [1, 2], {1: "FF FF 01 03 00 28 D3", 2: "FF FF 02 03 00 2A D0"},
         "FF FF FE 06 82 2B 01 01 02 4A", [40, 42]),
        ("sync_read_raw_goal_position", [1, 2], {1: "FF FF 01 04 00 00 02 F8", 2: "FF FF 02 04 00 FF 03 F7"},
         "FF FF FE 06 82 1E 02 01 02 56", [512, 1023]),
        ("sync_read_goal_position", [1, 2], {1: "FF FF 01 04 00 00 02 F8", 2: "FF FF 02 04 00 FF 03 F7"},
         "FF FF FE 06 82 1E 02 01 02 56", [0.0, 2.6128806086985423]),
        ("sync_read_present_position", [1, 2], {1: "FF FF 01 04 00 00 02 F8", 2: "FF FF 02 04 00 00 00 F9"},
         "FF FF FE 06 82 24 02 01 02 50", [0.0, -2.6179938779914944]),
        ("sync_read_raw_present_position", [3], {3: "FF FF 03 04 00 FF FF FA"},
         "FF FF FE 05 82 24 02 03 51", [65535]),
        ("sync_read_id", [], {}, "FF FF FE 04 82 03 01 77", []),
        ("sync_read_max_voltage_limit", [], {}, "FF FF FE 04 82 0D 01 6D", []),
        ("sync_read_goal_position", [], {}, "FF FF FE 04 82 1E 02 5B", []),
    ],
    ids=["present_load", "present_temperature", "raw-goal_position", "goal_position", "present_position",
         "raw-present_position", "id-no-ids", "max_voltage_limit-no-ids", "goal_position-no-ids"],
)
def test_sync_read_sends_the_exact_instruction_and_decodes_the_exact_replies(
        rig, method, ids, replies, packet, expected):
    bus, controller, servos = rig
    for servo_id, reply in replies.items():
        bus.script(servo_id, Raw(h(reply)))

    assert getattr(controller, method)(ids) == expected
    assert wire(bus) == [h(packet)]


def test_sync_read_of_a_repeated_id_reads_one_reply_per_entry(bus_v1):
    servo = bus_v1.add_servo(5)
    servo.set(25, b"\x01")
    controller = Controller(bus_v1.path, 1_000_000, REPLY_TIMEOUT)
    bus_v1.script(5, Params(b"\x07"))

    assert controller.sync_read_led([5, 5]) == [7, 1]
    assert wire(bus_v1) == [h("FF FF FE 06 82 19 01 05 05 55")]


def test_sync_read_of_the_broadcast_id_treats_it_as_one_more_servo(rig):
    bus, controller, servos = rig
    # No servo answers as 254, so the read runs out of time waiting for it.
    with pytest.raises(RuntimeError, match=r"^Operation timed out$"):
        controller.sync_read_moving([254])
    assert wire(bus) == [h("FF FF FE 05 82 2E 01 FE 4D")]


def test_sync_read_returns_values_when_replies_flag_errors(rig):
    bus, controller, servos = rig
    bus.script(2, ErrorByte(0x80))
    assert controller.sync_read_id([1, 2]) == [1, 2]


@pytest.mark.parametrize(
    "ids, faulty, fault, message",
    [
        ([1, 2], 2, Silent(), "Operation timed out"),
        ([1, 2, 3], 3, Silent(), "Operation timed out"),
        # servo 3's reply arrives in servo 2's place
        ([1, 2, 3], 2, Silent(), "Parsing error"),
        ([1, 2, 3], 1, WrongId(9), "Parsing error"),
    ],
    ids=["last-silent", "third-silent", "middle-silent", "wrong-id"],
)
def test_sync_read_fails_as_a_whole_on_a_bad_reply_and_the_next_one_works(rig, capfd, ids, faulty, fault, message):
    bus, controller, servos = rig
    bus.script(faulty, fault)

    with pytest.raises(RuntimeError) as raised:
        controller.sync_read_id(ids)
    assert str(raised.value) == message
    assert controller.sync_read_id([1, 2, 3]) == [1, 2, 3]
    assert capfd.readouterr().out == ""


def test_sync_read_with_a_bad_checksum_fails_and_prints_that_reply(rig, capfd):
    bus, controller, servos = rig
    bus.script(2, BadChecksum())

    with pytest.raises(RuntimeError, match=r"^Checksum error$"):
        controller.sync_read_id([1, 2, 3])
    assert capfd.readouterr().out == "read crc: 7, computed crc: 248 data: [255, 255, 2, 3, 0, 2, 7]\n"
    assert controller.sync_read_id([1, 2, 3]) == [1, 2, 3]


def test_sync_read_stops_at_the_first_bad_reply(rig, capfd):
    bus, controller, servos = rig
    # Servo 2's reply is bad too, and would print a line if it were read.
    bus.script(1, WrongId(9))
    bus.script(2, BadChecksum())

    with pytest.raises(RuntimeError, match=r"^Parsing error$"):
        controller.sync_read_id([1, 2, 3])
    assert controller.sync_read_id([1, 2, 3]) == [1, 2, 3]
    assert capfd.readouterr().out == ""


@pytest.mark.parametrize(
    "method, bad_servo, reply, width",
    [
        ("sync_read_led", 1, "", 1),
        ("sync_read_led", 2, "01 00", 1),
        ("sync_read_punch", 3, "01", 2),
        ("sync_read_present_position", 2, "00 02 00", 2),
        ("sync_read_raw_goal_position", 1, "", 2),
    ],
)
def test_sync_read_reply_of_the_wrong_width_raises_and_the_controller_recovers(rig, method, bad_servo, reply, width):
    bus, controller, servos = rig
    bus.script(bad_servo, Params(h(reply)))

    with pytest.raises(RuntimeError) as raised:
        getattr(controller, method)([1, 2, 3])
    assert str(raised.value) == f"Unexpected reply length: expected {width} bytes, got {len(h(reply))}"
    assert controller.sync_read_id([1, 2, 3]) == [1, 2, 3]


@pytest.mark.parametrize(
    "ids, error, message",
    [
        ((1, 2), TypeError, r"^argument 'ids': 'tuple' object is not an instance of 'list'$"),
        (None, TypeError, r"^argument 'ids': 'None' is not an instance of 'list'$"),
        (range(1, 3), TypeError, r"^argument 'ids'"),
        ([1, 256], OverflowError, OUT_OF_RANGE),
        ([-1], OverflowError, OUT_OF_RANGE),
        ([1.0], TypeError, None),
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

    assert controller.sync_read_id(Ids([2])) == [2]


# --- sync writes -----------------------------------------------------------------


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
    assert wire(bus) == [instruction_packet("v1", BROADCAST, SYNC_WRITE, bytes([addr, width]) + entries)]
    assert servos[3].get(addr, width) == encode(raw_type, values[0])
    assert servos[1].get(addr, width) == encode(raw_type, values[1])
    assert bytes(servos[2].memory) == before


@pytest.mark.parametrize(
    "call, packet",
    [
        (lambda c: c.sync_write_led([1, 2], [1, 0]), "FF FF FE 08 83 19 01 01 01 02 00 58"),
        (lambda c: c.sync_write_max_voltage_limit([1, 2], [140, 150]), "FF FF FE 08 83 0D 01 01 8C 02 96 43"),
        (lambda c: c.sync_write_moving_speed([1, 2], [512, 1023]), "FF FF FE 0A 83 20 02 01 00 02 02 FF 03 4B"),
        (lambda c: c.sync_write_torque_enable([1], [2]), "FF FF FE 06 83 18 01 01 02 5C"),
        (lambda c: c.sync_write_punch([1], [65535]), "FF FF FE 07 83 30 02 01 FF FF 46"),
        (lambda c: c.sync_write_raw_goal_position([1, 2], [512, 1023]),
         "FF FF FE 0A 83 1E 02 01 00 02 02 FF 03 4D"),
        (lambda c: c.sync_write_raw_cw_angle_limit([1], [1023]), "FF FF FE 07 83 06 02 01 FF 03 6C"),
        (lambda c: c.sync_write_goal_position([1, 2], [0.0, 2.6179938779914944]),
         "FF FF FE 0A 83 1E 02 01 00 02 02 00 04 4B"),
    ],
    ids=["led", "max_voltage_limit", "moving_speed", "torque_enable-2", "punch-65535", "raw-goal_position",
         "raw-cw_angle_limit", "goal_position"],
)
def test_sync_write_sends_the_exact_instruction(rig, call, packet):
    bus, controller, servos = rig
    assert call(controller) is None
    assert wire(bus) == [h(packet)]


def test_sync_write_to_servos_not_on_the_bus_returns_none(rig):
    bus, controller, servos = rig
    assert controller.sync_write_led([7, 8], [1, 1]) is None
    assert wire(bus) == [instruction_packet("v1", BROADCAST, SYNC_WRITE, h("19 01 07 01 08 01"))]


@pytest.mark.parametrize(
    "method, values",
    [
        ("sync_write_led", [1]),
        ("sync_write_led", [1, 0, 1]),
        ("sync_write_punch", [5, 6, 7]),
        ("sync_write_goal_position", [0.0]),
        ("sync_write_raw_goal_position", [512, 512, 512]),
    ],
)
def test_sync_write_refuses_values_of_another_length_than_ids_and_sends_nothing(rig, method, values):
    bus, controller, servos = rig
    with pytest.raises(ValueError):
        getattr(controller, method)([1, 2], values)
    assert_nothing_sent(bus)


@pytest.mark.parametrize(
    "method", ["sync_write_led", "sync_write_punch", "sync_write_goal_position", "sync_write_raw_ccw_angle_limit"]
)
def test_sync_write_with_no_ids_sends_nothing(rig, method):
    bus, controller, servos = rig
    assert getattr(controller, method)([], []) is None
    with pytest.raises(ValueError):
        getattr(controller, method)([], [1])
    assert_nothing_sent(bus)


@pytest.mark.parametrize(
    "method, ids, values, error, message",
    [
        ("sync_write_id", (1, 2), [1, 2], TypeError, r"^argument 'ids': 'tuple' object is not an instance of 'list'$"),
        ("sync_write_id", [1, 2], (1, 2), TypeError,
         r"^argument 'values': 'tuple' object is not an instance of 'list'$"),
        ("sync_write_id", (1,), (1,), TypeError, r"^argument 'ids'"),
        # No element is converted before both lists have been checked.
        ("sync_write_id", [1, 300], (1, 2), TypeError, r"^argument 'values'"),
        ("sync_write_id", [1, 256], [1, 2], OverflowError, OUT_OF_RANGE),
        ("sync_write_torque_enable", [1], [256], OverflowError, OUT_OF_RANGE),
        ("sync_write_punch", [1, 2], [10, 65536], OverflowError, OUT_OF_RANGE),
        ("sync_write_raw_goal_position", [1], [-1], OverflowError, OUT_OF_RANGE),
        ("sync_write_id", [1], [1.0], TypeError, None),
        ("sync_write_goal_position", [1], ["0.0"], TypeError, None),
        ("sync_write_goal_position", [1], [10**400], OverflowError, None),
        ("sync_write_goal_position", [1], (0.0,), TypeError, r"^argument 'values'"),
    ],
)
def test_sync_write_argument_errors_send_nothing(rig, method, ids, values, error, message):
    bus, controller, servos = rig
    with pytest.raises(error, match=message):
        getattr(controller, method)(ids, values)
    assert_nothing_sent(bus)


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


@pytest.mark.parametrize("bad", [math.nan, math.inf, -math.inf], ids=["nan", "inf", "-inf"])
@pytest.mark.parametrize(
    "call",
    [
        lambda c, bad: c.write_goal_position(1, bad),
        lambda c, bad: c.write_cw_angle_limit(1, bad),
        lambda c, bad: c.write_ccw_angle_limit(1, bad),
        lambda c, bad: c.sync_write_goal_position([1, 2, 3], [0.0, 1.0, bad]),
        lambda c, bad: c.sync_write_cw_angle_limit([1], [bad]),
        lambda c, bad: c.sync_write_ccw_angle_limit([1, 2], [bad, 0.0]),
    ],
    ids=["write-goal", "write-cw", "write-ccw", "sync-write-goal", "sync-write-cw", "sync-write-ccw"],
)
def test_angle_write_refuses_a_non_finite_value_and_sends_nothing(rig, call, bad):
    bus, controller, servos = rig
    with pytest.raises(ValueError):
        call(controller, bad)
    assert_nothing_sent(bus)
    assert controller.read_id(1) == [1]
