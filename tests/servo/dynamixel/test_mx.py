"""MxPyController (MX servos, Dynamixel Protocol 1.0) on a fake bus.

Packets are checked byte for byte, either against hex dumps worked out by hand
or against the fake bus's own packet builder for the table-driven cases.
The MX table differs from the AX one in ways a copied table would miss: signed
positions, a signed multi-turn offset, PID gains where AX has compliance
settings, and a register (goal_acceleration) far past the others.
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
    WrongId,
    instruction_packet,
)

Controller = motorbus.MxPyController
BROADCAST = 0xFE
h = bytes.fromhex

# name, address, raw type, writable, converted to radians
REGISTERS = [
    ("model_number", 0, "u16", False, False),
    ("firmware_version", 2, "u8", False, False),
    ("id", 3, "u8", True, False),
    ("baudrate", 4, "u8", True, False),
    ("return_delay_time", 5, "u8", True, False),
    ("cw_angle_limit", 6, "i16", True, True),
    ("ccw_angle_limit", 8, "i16", True, True),
    ("temperature_limit", 11, "u8", True, False),
    ("min_voltage_limit", 12, "u8", True, False),
    ("max_voltage_limit", 13, "u8", True, False),
    ("max_torque", 14, "u16", True, False),
    ("status_return_level", 16, "u8", True, False),
    ("alarm_led", 17, "u8", True, False),
    ("shutdown", 18, "u8", True, False),
    ("multi_turn_offset", 20, "i16", True, False),
    ("resolution_divider", 22, "u8", True, False),
    ("torque_enable", 24, "u8", True, False),
    ("led", 25, "u8", True, False),
    ("d_gain", 26, "u8", True, False),
    ("i_gain", 27, "u8", True, False),
    ("p_gain", 28, "u8", True, False),
    ("goal_position", 30, "i16", True, True),
    ("moving_speed", 32, "u16", True, False),
    ("torque_limit", 34, "u16", True, False),
    ("present_position", 36, "i16", False, True),
    ("present_speed", 38, "u16", False, False),
    ("present_load", 40, "u16", False, False),
    ("present_voltage", 42, "u8", False, False),
    ("present_temperature", 43, "u8", False, False),
    ("registered", 44, "u8", False, False),
    ("moving", 46, "u8", False, False),
    ("lock", 47, "u8", True, False),
    ("punch", 48, "u16", True, False),
    ("realtime_tick", 50, "u16", False, False),
    ("goal_acceleration", 73, "u8", True, False),
]
ADDRESS = {name: addr for name, addr, *_ in REGISTERS}
WIDTH = {"u8": 1, "u16": 2, "i16": 2}
# Values whose bytes all differ, so a wrong width, sign or byte order shows.
SAMPLE = {"u8": 0xA7, "u16": 0xBEEF, "i16": -4660}
OTHER_SAMPLE = {"u8": 0x3C, "u16": 0x1234, "i16": 22136}

ANGLE_REGISTERS = [pytest.param(name, addr, id=name) for name, addr, _, _, radians in REGISTERS if radians]
WRITABLE_ANGLE_REGISTERS = [
    pytest.param(name, addr, id=name) for name, addr, _, writable, radians in REGISTERS if radians and writable
]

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


def register_param(register):
    return pytest.param(*register, id=register[0])


READABLE = [register_param(r) for r in REGISTERS]
WRITABLE = [register_param(r) for r in REGISTERS if r[3]]


def plain(verb, name, radians):
    """The method that moves the raw value: the `raw_` form on converted registers."""
    return f"{verb}_raw_{name}" if radians else f"{verb}_{name}"


def encode(raw_type, value):
    return value.to_bytes(WIDTH[raw_type], "little", signed=raw_type == "i16")


def decode(raw_type, data):
    return int.from_bytes(data, "little", signed=raw_type == "i16")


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
    assert full_docstring(Controller) == "MxPyController(serial_port, baudrate, timeout)\n--\n\n"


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
        ("read_present_temperature", "read_present_temperature($self, id)\n--\n\n"),
        ("sync_write_raw_ccw_angle_limit",
         "sync_write_raw_ccw_angle_limit($self, ids, values)\n--\n\n"
         "Sync write raw register *$name* (addr: $addr, type: i16)"),
        ("write_punch", "write_punch($self, id, value)\n--\n\nWrite register *$name* (addr: $addr, type: u16)"),
        ("sync_write_multi_turn_offset",
         "sync_write_multi_turn_offset($self, ids, values)\n--\n\n"
         "Sync write register *$name* (addr: $addr, type: i16)"),
        ("read_goal_position", "read_goal_position($self, id)\n--\n\nRead register *$name* (addr: $addr, type: i16)"),
        ("sync_read_raw_present_position",
         "sync_read_raw_present_position($self, ids)\n--\n\n"
         "Sync read raw register *$name* (addr: $addr, type: i16)"),
        ("read_multi_turn_offset", "read_multi_turn_offset($self, id)\n--\n\n"),
        *COMMON_METHODS.items(),
    ],
)
def test_docstring_is_stored_exactly(method, doc):
    assert full_docstring(getattr(Controller, method)) == doc


# --- common methods --------------------------------------------------------------


@pytest.mark.parametrize(
    "method, packet",
    [("ping", "FF FF 01 02 01 FB"), ("reboot", "FF FF 01 02 08 F4")],
)
def test_ping_and_reboot_send_the_exact_instruction_and_report_the_reply(rig, method, packet):
    bus, controller, servos = rig
    assert getattr(controller, method)(1) is True
    assert wire(bus) == [h(packet)]
    assert servos[1].rebooted == (1 if method == "reboot" else 0)


@pytest.mark.parametrize("fault", [Silent(), WrongId(5)], ids=["silent", "wrong-id"])
def test_ping_returns_false_on_a_failed_reply_and_then_works(rig, fault):
    bus, controller, servos = rig
    bus.script(1, fault)
    assert controller.ping(1) is False
    assert controller.ping(1) is True


def test_ping_with_a_bad_checksum_returns_false_and_prints_the_diagnostic(rig, capfd):
    bus, controller, servos = rig
    bus.script(1, BadChecksum())
    assert controller.ping(1) is False
    assert capfd.readouterr().out == checksum_line(h("FF FF 01 02 00 03"))


def test_broadcast_ping_is_false_as_each_servo_answers_with_its_own_id(rig):
    bus, controller, servos = rig
    assert controller.ping(BROADCAST) is False
    assert wire(bus)[0] == h("FF FF FE 02 01 FE")


def test_factory_reset_with_both_flags_false_sends_the_instruction(rig):
    bus, controller, servos = rig
    assert controller.factory_reset(1, False, False) is None
    assert wire(bus) == [h("FF FF 01 02 06 F6")]
    assert servos[1].factory_resets == [None]


@pytest.mark.parametrize(
    "args, kwargs",
    [((), {}), ((False,), {}), ((True, False), {}), ((), {"conserve_id_and_baudrate": False})],
    ids=["defaults", "id-only-false", "keep-id", "keyword-keep-id"],
)
def test_factory_reset_keeping_anything_is_not_supported_and_sends_nothing(rig, args, kwargs):
    bus, controller, servos = rig
    with pytest.raises(RuntimeError, match=r"^Operation not supported$"):
        controller.factory_reset(1, *args, **kwargs)
    assert_nothing_sent(bus)
    assert servos[1].factory_resets == []
    assert controller.read_id(1) == [1]


def test_factory_reset_flags_must_be_bools(rig):
    bus, controller, servos = rig
    with pytest.raises(TypeError, match=r"^argument 'conserve_id_only'"):
        controller.factory_reset(1, 0, 0)
    assert_nothing_sent(bus)


def test_read_raw_data_sends_the_exact_instruction(rig):
    bus, controller, servos = rig
    servos[1].set(36, h("00 08"))
    assert controller.read_raw_data(1, 36, 2) == [0x00, 0x08]
    assert wire(bus) == [h("FF FF 01 04 02 24 02 D2")]


@pytest.mark.parametrize(
    "data, packet",
    [([1], "FF FF 01 04 03 19 01 DD"), ([], "FF FF 01 03 03 19 DF")],
    ids=["one-byte", "no-bytes"],
)
def test_write_raw_data_sends_the_exact_instruction(rig, data, packet):
    bus, controller, servos = rig
    assert controller.write_raw_data(1, 25, data) is None
    assert wire(bus) == [h(packet)]


@pytest.mark.parametrize(
    "ids, packet, expected",
    [
        ([1, 2], "FF FF FE 06 82 24 02 01 02 50", [h("00 08"), h("00 0C")]),
        ([], "FF FF FE 04 82 24 02 55", []),
    ],
    ids=["two-servos", "no-ids"],
)
def test_sync_read_raw_data_sends_the_exact_instruction_and_returns_bytes(rig, ids, packet, expected):
    bus, controller, servos = rig
    servos[1].set(36, h("00 08"))
    servos[2].set(36, h("00 0C"))
    result = controller.sync_read_raw_data(ids, 36, 2)
    assert result == expected
    assert all(type(item) is bytes for item in result)
    assert wire(bus) == [h(packet)]


@pytest.mark.parametrize(
    "data",
    [[[0, 8], [0, 4]], [b"\x00\x08", [0, 4]]],
    ids=["lists", "bytes-entry"],
)
def test_sync_write_raw_data_sends_the_exact_instruction(rig, data):
    bus, controller, servos = rig
    assert controller.sync_write_raw_data([1, 2], 30, data) is None
    assert wire(bus) == [h("FF FF FE 0A 83 1E 02 01 00 08 02 00 04 45")]
    assert servos[1].get(30, 2) == h("00 08")
    assert servos[2].get(30, 2) == h("00 04")


@pytest.mark.parametrize(
    "ids, data",
    [([1], [[0, 8], [0, 4]]), ([1, 2], [[0, 8]]), ([1], [])],
    ids=["more-data", "fewer-data", "no-data"],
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
        (lambda c: c.sync_read_raw_data([9] * 251, 0, 1), lambda c: c.sync_read_raw_data([9] * 252, 0, 1)),
        (lambda c: c.sync_read_punch([9] * 251), lambda c: c.sync_read_punch([9] * 252)),
        (lambda c: c.sync_read_goal_position([9] * 251), lambda c: c.sync_read_goal_position([9] * 252)),
        (lambda c: c.sync_write_raw_data([1], 0, [bytes(250)]), lambda c: c.sync_write_raw_data([1], 0, [bytes(251)])),
    ],
    ids=["write-raw-data", "sync-read-raw-data", "sync-read-register", "sync-read-radians", "sync-write-raw-data"],
)
def test_instruction_of_253_parameter_bytes_is_sent_and_one_byte_more_is_refused(rig, longest, one_more):
    bus, controller, servos = rig
    with pytest.raises(ValueError, match=r"^Instruction too long"):
        one_more(controller)
    assert_nothing_sent(bus)

    try:
        longest(controller)
    except RuntimeError:
        pass  # nobody answers as servo 9; only the packet matters here
    (packet,) = wire(bus)
    assert len(packet) == 6 + 253
    assert packet[3] == 0xFF  # the length byte: parameters + instruction + checksum


@pytest.mark.parametrize(
    "method, width, most",
    [
        ("sync_write_id", 1, 125),
        ("sync_write_goal_acceleration", 1, 125),
        ("sync_write_punch", 2, 83),
        ("sync_write_multi_turn_offset", 2, 83),
        ("sync_write_raw_goal_position", 2, 83),
        ("sync_write_goal_position", 2, 83),
    ],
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
    # Every byte differs from its neighbours, and the high bytes have their sign bit set.
    servos[2].set(0, bytes((i * 37 + 0x91) & 0xFF for i in range(256)))

    result = getattr(controller, plain("read", name, radians))(2)

    width = WIDTH[raw_type]
    assert result == [decode(raw_type, servos[2].get(addr, width))]
    assert type(result[0]) is int
    assert wire(bus) == [instruction_packet("v1", 2, READ, bytes([addr, width]))]


@pytest.mark.parametrize(
    "method, reply, packet, expected",
    [
        ("read_punch", "FF FF 01 04 00 20 00 DA", "FF FF 01 04 02 30 02 C6", [32]),
        ("read_id", "FF FF 01 03 00 01 FA", "FF FF 01 04 02 03 01 F4", [1]),
        ("read_multi_turn_offset", "FF FF 01 04 00 00 FC FE", "FF FF 01 04 02 14 02 E2", [-1024]),
        ("read_torque_limit", "FF FF 01 04 00 00 FC FE", "FF FF 01 04 02 22 02 D4", [64512]),
        ("read_present_position", "FF FF 01 04 00 00 08 F2", "FF FF 01 04 02 24 02 D2", [0.0]),
        ("read_raw_present_position", "FF FF 01 04 00 FF FF FC", "FF FF 01 04 02 24 02 D2", [-1]),
        ("read_raw_goal_position", "FF FF 01 04 00 00 80 7A", "FF FF 01 04 02 1E 02 D8", [-32768]),
        ("read_present_speed", "FF FF 01 04 00 FF FF FC", "FF FF 01 04 02 26 02 D0", [65535]),
        ("read_goal_acceleration", "FF FF 01 03 00 FE FD", "FF FF 01 04 02 49 01 AE", [254]),
    ],
)
def test_read_sends_the_exact_instruction_and_decodes_the_exact_reply(rig, method, reply, packet, expected):
    bus, controller, servos = rig
    bus.script(1, Raw(h(reply)))
    result = getattr(controller, method)(1)
    assert result == expected
    assert type(result[0]) is type(expected[0])
    assert wire(bus) == [h(packet)]


@pytest.mark.parametrize("name", ["torque_enable", "led", "alarm_led", "shutdown", "registered", "moving", "lock"])
def test_flag_registers_read_as_ints_not_bools(rig, name):
    bus, controller, servos = rig
    servos[1].set(ADDRESS[name], b"\x01")
    servos[2].set(ADDRESS[name], b"\x02")
    result = getattr(controller, f"read_{name}")(1) + getattr(controller, f"sync_read_{name}")([2, 1])
    assert result == [1, 2, 1]
    assert [type(value) for value in result] == [int, int, int]


@pytest.mark.parametrize("error", [0x02, 0x20, 0x80])
def test_read_returns_the_value_even_when_the_reply_flags_an_error(rig, error):
    bus, controller, servos = rig
    servos[1].set(36, h("00 0C"))
    bus.script(1, ErrorByte(error))
    assert controller.read_present_position(1) == [1.5707963267948966]


@pytest.mark.parametrize(
    "fault, message",
    [(Silent(), "Operation timed out"), (WrongId(2), "Parsing error")],
    ids=["silent", "other-id"],
)
def test_read_raises_on_a_bad_reply_and_the_next_read_works(rig, fault, message):
    bus, controller, servos = rig
    servos[1].set(48, h("20 01"))
    bus.script(1, fault)
    with pytest.raises(RuntimeError) as raised:
        controller.read_punch(1)
    assert str(raised.value) == message
    assert controller.read_punch(1) == [288]


@pytest.mark.parametrize(
    "method, addr, memory, reply, width, value",
    [
        ("read_punch", 48, "20 01", "20", 2, 288),
        ("read_punch", 48, "20 01", "", 2, 288),
        ("read_multi_turn_offset", 20, "FE FF", "FE FF 00", 2, -2),
        ("read_goal_acceleration", 73, "05", "05 00", 1, 5),
        ("read_present_position", 36, "00 08", "00", 2, 0.0),
        ("read_raw_cw_angle_limit", 6, "FF FF", "FF FF FF", 2, -1),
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
        (lambda c: c.write_id(1, 2), "FF FF 01 04 03 03 02 F2"),
        (lambda c: c.write_torque_enable(1, True), "FF FF 01 04 03 18 01 DE"),
        (lambda c: c.write_torque_enable(1, 2), "FF FF 01 04 03 18 02 DD"),
        (lambda c: c.write_punch(1, 288), "FF FF 01 05 03 30 20 01 A5"),
        (lambda c: c.write_moving_speed(1, 65535), "FF FF 01 05 03 20 FF FF D8"),
        (lambda c: c.write_multi_turn_offset(1, -2), "FF FF 01 05 03 14 FE FF E5"),
        (lambda c: c.write_multi_turn_offset(1, -32768), "FF FF 01 05 03 14 00 80 62"),
        (lambda c: c.write_goal_position(1, 0.0), "FF FF 01 05 03 1E 00 08 D0"),
        (lambda c: c.write_raw_goal_position(1, -1), "FF FF 01 05 03 1E FF FF DA"),
    ],
    ids=["id", "torque_enable-true", "torque_enable-2", "punch", "moving_speed-max", "multi_turn_offset",
         "multi_turn_offset-min", "goal_position", "raw-goal_position-negative"],
)
def test_write_sends_the_exact_instruction(rig, call, packet):
    bus, controller, servos = rig
    assert call(controller) is None
    assert wire(bus) == [h(packet)]


def test_write_returns_none_on_the_exact_reply_even_when_it_flags_an_error(rig):
    bus, controller, servos = rig
    bus.script(1, Raw(h("FF FF 01 02 00 FC")), Raw(h("FF FF 01 02 02 FA")))
    assert controller.write_goal_position(1, 0.0) is None
    # An angle-limit error in the status is not reported.
    assert controller.write_goal_position(1, 1.0) is None
    assert servos[1].get(30, 2) == h("8B 0A")


@pytest.mark.parametrize(
    "method, addr, value, stored",
    [
        ("write_led", 25, 255, "FF"),
        ("write_goal_acceleration", 73, 255, "FF"),
        ("write_punch", 48, 65535, "FF FF"),
        ("write_multi_turn_offset", 20, 32767, "FF 7F"),
        ("write_multi_turn_offset", 20, -32768, "00 80"),
        ("write_raw_goal_position", 30, 32767, "FF 7F"),
        ("write_raw_cw_angle_limit", 6, -32768, "00 80"),
        ("write_raw_ccw_angle_limit", 8, -1, "FF FF"),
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
        ("write_led", 256, OverflowError, OUT_OF_RANGE),
        ("write_led", -1, OverflowError, OUT_OF_RANGE),
        ("write_punch", 65536, OverflowError, OUT_OF_RANGE),
        ("write_punch", -1, OverflowError, OUT_OF_RANGE),
        ("write_multi_turn_offset", 32768, OverflowError, OUT_OF_RANGE),
        ("write_multi_turn_offset", -32769, OverflowError, OUT_OF_RANGE),
        ("write_raw_goal_position", 32768, OverflowError, OUT_OF_RANGE),
        ("write_raw_cw_angle_limit", -32769, OverflowError, OUT_OF_RANGE),
        ("write_id", 2.0, TypeError, r"^argument 'value'"),
        ("write_multi_turn_offset", 1.5, TypeError, r"^argument 'value'"),
        ("write_raw_goal_position", 2048.0, TypeError, r"^argument 'value'"),
        ("write_goal_position", "0.0", TypeError, r"^argument 'value'"),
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
        controller.write_id(300, 5.0)
    assert_nothing_sent(bus)


def test_write_to_the_broadcast_id_takes_effect_but_times_out_waiting_for_a_reply(rig):
    bus, controller, servos = rig
    with pytest.raises(RuntimeError, match=r"^Operation timed out$"):
        controller.write_torque_enable(BROADCAST, 1)
    assert wire(bus) == [h("FF FF FE 04 03 18 01 E1")]
    assert [servo.get(24, 1) for servo in servos.values()] == [b"\x01"] * 3
    assert controller.read_torque_enable(2) == [1]


# --- sync reads ------------------------------------------------------------------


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
    assert wire(bus) == [instruction_packet("v1", BROADCAST, SYNC_READ, bytes([addr, width]) + bytes(ids))]


@pytest.mark.parametrize(
    "method, ids, replies, packet, expected",
    [
        ("sync_read_punch", [1, 2], {1: "FF FF 01 04 00 20 00 DA", 2: "FF FF 02 04 00 00 01 F8"},
         "FF FF FE 06 82 30 02 01 02 44", [32, 256]),
        ("sync_read_multi_turn_offset", [5], {5: "FF FF 05 04 00 00 F0 06"},
         "FF FF FE 05 82 14 02 05 5F", [-4096]),
        ("sync_read_present_load", [5], {5: "FF FF 05 04 00 00 F0 06"},
         "FF FF FE 05 82 28 02 05 4B", [61440]),
        ("sync_read_goal_position", [1, 2], {1: "FF FF 01 04 00 00 08 F2", 2: "FF FF 02 04 00 00 0C ED"},
         "FF FF FE 06 82 1E 02 01 02 56", [0.0, 1.5707963267948966]),
        ("sync_read_raw_goal_position", [1, 2], {1: "FF FF 01 04 00 00 08 F2", 2: "FF FF 02 04 00 00 0C ED"},
         "FF FF FE 06 82 1E 02 01 02 56", [2048, 3072]),
        ("sync_read_raw_present_position", [3], {3: "FF FF 03 04 00 FF FF FA"},
         "FF FF FE 05 82 24 02 03 51", [-1]),
        ("sync_read_id", [], {}, "FF FF FE 04 82 03 01 77", []),
        ("sync_read_goal_position", [], {}, "FF FF FE 04 82 1E 02 5B", []),
    ],
    ids=["punch", "multi_turn_offset", "present_load", "goal_position", "raw-goal_position",
         "raw-present_position", "id-no-ids", "goal_position-no-ids"],
)
def test_sync_read_sends_the_exact_instruction_and_decodes_the_exact_replies(
        rig, method, ids, replies, packet, expected):
    bus, controller, servos = rig
    if 5 in ids:
        bus.add_servo(5)
    for servo_id, reply in replies.items():
        bus.script(servo_id, Raw(h(reply)))

    assert getattr(controller, method)(ids) == expected
    assert wire(bus) == [h(packet)]


def test_sync_read_of_a_repeated_id_sends_it_twice_and_reads_two_replies(rig):
    bus, controller, servos = rig
    bus.script(3, Params(b"\x07"))
    assert controller.sync_read_led([3, 3]) == [7, 0]
    assert wire(bus) == [h("FF FF FE 06 82 19 01 03 03 59")]


@pytest.mark.parametrize(
    "ids, scripts, message",
    [
        ([1, 2], {2: Silent()}, "Operation timed out"),
        # servo 3's reply arrives in servo 2's place
        ([1, 2, 3], {2: Silent()}, "Parsing error"),
        # the two replies swap places
        ([1, 2], {1: Raw(h("FF FF 02 04 00 00 0C ED")), 2: Raw(h("FF FF 01 04 00 00 08 F2"))}, "Parsing error"),
    ],
    ids=["last-silent", "middle-silent", "out-of-order"],
)
def test_sync_read_fails_as_a_whole_on_a_bad_reply_and_the_next_one_works(rig, ids, scripts, message):
    bus, controller, servos = rig
    for servo_id, fault in scripts.items():
        bus.script(servo_id, fault)

    with pytest.raises(RuntimeError) as raised:
        controller.sync_read_goal_position(ids)
    assert str(raised.value) == message
    # Replies still on their way when the call gave up are left to the next call's drain.
    bus.wait_quiet()
    assert controller.sync_read_id([1, 2, 3]) == [1, 2, 3]


@pytest.mark.parametrize(
    "method, bad_servo, reply, width",
    [
        ("sync_read_punch", 2, "20", 2),
        ("sync_read_multi_turn_offset", 1, "", 2),
        ("sync_read_goal_position", 3, "00 08 00", 2),
        ("sync_read_goal_acceleration", 2, "01 02", 1),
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
        (lambda c: c.sync_write_id([1, 2], [5, 6]), "FF FF FE 08 83 03 01 01 05 02 06 64"),
        (lambda c: c.sync_write_moving_speed([1, 2], [300, 1023]), "FF FF FE 0A 83 20 02 01 2C 01 02 FF 03 20"),
        (lambda c: c.sync_write_multi_turn_offset([1], [-2]), "FF FF FE 07 83 14 02 01 FE FF 63"),
        (lambda c: c.sync_write_led([1, 2], [1, 0]), "FF FF FE 08 83 19 01 01 01 02 00 58"),
        (lambda c: c.sync_write_torque_enable([1], [2]), "FF FF FE 06 83 18 01 01 02 5C"),
        (lambda c: c.sync_write_torque_enable([1], [True]), "FF FF FE 06 83 18 01 01 01 5D"),
        (lambda c: c.sync_write_goal_position([1, 2], [0.0, 1.5707963267948966]),
         "FF FF FE 0A 83 1E 02 01 00 08 02 00 0C 3D"),
    ],
    ids=["id", "moving_speed", "multi_turn_offset", "led", "torque_enable-2", "torque_enable-true",
         "goal_position"],
)
def test_sync_write_sends_the_exact_instruction_and_reads_nothing(rig, call, packet):
    bus, controller, servos = rig
    assert call(controller) is None
    assert wire(bus) == [h(packet)]
    assert bus.sent == b""


@pytest.mark.parametrize(
    "method, ids, values",
    [
        ("sync_write_id", [1, 2], [5, 6, 7]),
        ("sync_write_multi_turn_offset", [1, 2], [-2]),
        ("sync_write_goal_position", [1, 2], [0.0]),
        ("sync_write_goal_position", [1], [0.0, math.nan]),
        ("sync_write_raw_goal_position", [1], [2048, 2048]),
        ("sync_write_led", [], [1]),
    ],
    ids=["more-values", "fewer-values", "fewer-radians", "surplus-nan",
         "more-raw-values", "no-ids"],
)
def test_sync_write_refuses_values_of_another_length_than_ids_and_sends_nothing(rig, method, ids, values):
    bus, controller, servos = rig
    with pytest.raises(ValueError):
        getattr(controller, method)(ids, values)
    assert_nothing_sent(bus)


def test_sync_write_converts_every_value_before_comparing_the_lengths(rig):
    bus, controller, servos = rig
    with pytest.raises(OverflowError):
        controller.sync_write_id([1], [5, 300])
    assert_nothing_sent(bus)


@pytest.mark.parametrize(
    "method", ["sync_write_led", "sync_write_multi_turn_offset", "sync_write_goal_position",
               "sync_write_raw_cw_angle_limit"]
)
def test_sync_write_with_no_ids_and_no_values_sends_nothing(rig, method):
    bus, controller, servos = rig
    assert getattr(controller, method)([], []) is None
    assert_nothing_sent(bus)


@pytest.mark.parametrize(
    "method, ids, values, error, message",
    [
        ("sync_write_id", (1, 2), [1, 2], TypeError, r"^argument 'ids': "),
        # Both lists are checked before any element is converted.
        ("sync_write_id", [1, 256], (1, 2), TypeError, r"^argument 'values': "),
        ("sync_write_led", [1], [256], OverflowError, OUT_OF_RANGE),
        ("sync_write_multi_turn_offset", [1, 2], [0, 32768], OverflowError, OUT_OF_RANGE),
        ("sync_write_raw_goal_position", [1], [-32769], OverflowError, OUT_OF_RANGE),
        ("sync_write_punch", [1], [-1], OverflowError, OUT_OF_RANGE),
        ("sync_write_multi_turn_offset", [1], [1.0], TypeError, None),
        ("sync_write_goal_position", [1], ["0.0"], TypeError, None),
    ],
)
def test_sync_write_argument_errors_send_nothing(rig, method, ids, values, error, message):
    bus, controller, servos = rig
    with pytest.raises(error, match=message):
        getattr(controller, method)(ids, values)
    assert_nothing_sent(bus)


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
