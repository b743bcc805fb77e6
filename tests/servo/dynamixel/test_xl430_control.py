"""Xl430PyController control registers (addresses 64 to 229) on a fake Protocol 2.0 bus,
and the option byte of its factory reset.

Every XL430 register moves its raw integer: positions, velocities and currents
are unsigned on the wire and in Python alike, and torque_enable is a plain byte.
Packets are checked byte for byte, against hex dumps worked out by hand or
against the fake bus's own packet builder for the table-driven cases.
"""

import pytest

import motorbus
from fakebus import (
    REPLY_TIMEOUT,
    READ,
    SYNC_READ,
    SYNC_WRITE,
    WRITE,
    ErrorByte,
    Params,
    Raw,
    Silent,
    WrongId,
    instruction_packet,
)

Controller = motorbus.Xl430PyController
BROADCAST = 0xFE
h = bytes.fromhex

# name, address, raw type, writable
REGISTERS = [
    ("torque_enable", 64, "u8", True),
    ("led", 65, "u8", True),
    ("status_return_level", 68, "u8", True),
    ("registered_instruction", 69, "u8", False),
    ("hardware_error_status", 70, "u8", False),
    ("velocity_i_gain", 76, "u16", True),
    ("velocity_p_gain", 78, "u16", True),
    ("position_d_gain", 80, "u16", True),
    ("position_i_gain", 82, "u16", True),
    ("position_p_gain", 84, "u16", True),
    ("feedforward_2nd_gain", 88, "u16", True),
    ("feedforward_1st_gain", 90, "u16", True),
    ("bus_watchdog", 98, "u8", True),
    ("goal_pwm", 100, "u16", True),
    ("goal_current", 102, "u16", True),
    ("goal_velocity", 104, "u32", True),
    ("profile_acceleration", 108, "u32", True),
    ("profile_velocity", 112, "u32", True),
    ("goal_position", 116, "u32", True),
    ("realtime_tick", 120, "u16", False),
    ("moving", 122, "u8", False),
    ("moving_status", 123, "u8", False),
    ("present_pwm", 124, "u16", False),
    ("present_current", 126, "u16", False),
    ("present_velocity", 128, "u32", False),
    ("present_position", 132, "u32", False),
    ("velocity_trajectory", 136, "u32", False),
    ("position_trajectory", 140, "u32", False),
    ("present_input_voltage", 144, "u16", False),
    ("present_temperature", 146, "u8", False),
    ("backup_ready", 147, "u8", False),
    ("indirect_address_1", 168, "u16", True),
    ("indirect_address_2", 170, "u16", True),
    ("indirect_address_3", 172, "u16", True),
    ("indirect_address_4", 174, "u16", True),
    ("indirect_address_5", 176, "u16", True),
    ("indirect_address_6", 178, "u16", True),
    ("indirect_data_1", 224, "u8", True),
    ("indirect_data_2", 225, "u8", True),
    ("indirect_data_3", 226, "u8", True),
    ("indirect_data_4", 227, "u8", True),
    ("indirect_data_5", 228, "u8", True),
    ("indirect_data_6", 229, "u8", True),
]
WIDTH = {"u8": 1, "u16": 2, "u32": 4}

# A value per raw type whose bytes are all different, so a wrong width or byte order shows.
SAMPLE = {"u8": 0xA7, "u16": 0xBEEF, "u32": 0xDEADBEEF}
OTHER_SAMPLE = {"u8": 0x3C, "u16": 0x1234, "u32": 0x89ABCDEF}

READABLE = [pytest.param(*r, id=r[0]) for r in REGISTERS]
WRITABLE = [pytest.param(*r, id=r[0]) for r in REGISTERS if r[3]]

OUT_OF_RANGE = r"^out of range integral type conversion attempted$"


def encode(raw_type, value):
    return value.to_bytes(WIDTH[raw_type], "little")


def decode(data):
    return int.from_bytes(data, "little")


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


# --- single reads --------------------------------------------------------------


@pytest.mark.parametrize("name, addr, raw_type, writable", READABLE)
def test_read_fetches_the_register_width_at_its_address(rig, name, addr, raw_type, writable):
    bus, controller, servos = rig
    servos[2].set(0, bytes((i * 37 + 0x91) & 0xFF for i in range(256)))

    result = getattr(controller, f"read_{name}")(2)

    width = WIDTH[raw_type]
    assert result == [decode(servos[2].get(addr, width))]
    assert type(result) is list and type(result[0]) is int
    assert wire(bus) == [instruction_packet("v2", 2, READ, u16(addr) + u16(width))]


@pytest.mark.parametrize(
    "method, packet, reply, expected",
    [
        ("read_present_temperature", "FF FF FD 00 01 07 00 02 92 00 01 00 1B 33",
         "FF FF FD 00 01 05 00 55 00 20 90 A1", [32]),
        ("read_torque_enable", "FF FF FD 00 01 07 00 02 40 00 01 00 3C DB",
         "FF FF FD 00 01 05 00 55 00 01 56 A1", [1]),
        ("read_led", "FF FF FD 00 01 07 00 02 41 00 01 00 3F 4F",
         "FF FF FD 00 01 05 00 55 00 FF 51 23", [255]),
        ("read_goal_pwm", "FF FF FD 00 01 07 00 02 64 00 02 00 33 81",
         "FF FF FD 00 01 06 00 55 00 FF FF CB 5B", [65535]),
        ("read_goal_position", "FF FF FD 00 01 07 00 02 74 00 04 00 35 D5",
         "FF FF FD 00 01 08 00 55 00 00 08 00 00 1C 38", [2048]),
        ("read_present_position", "FF FF FD 00 01 07 00 02 84 00 04 00 1D 15",
         "FF FF FD 00 01 08 00 55 00 00 08 00 00 1C 38", [2048]),
        ("read_feedforward_2nd_gain", "FF FF FD 00 01 07 00 02 58 00 02 00 39 B1",
         "FF FF FD 00 01 06 00 55 00 FF FF CB 5B", [65535]),
        ("read_indirect_address_6", "FF FF FD 00 01 07 00 02 B2 00 02 00 17 B9",
         "FF FF FD 00 01 06 00 55 00 FF FF CB 5B", [65535]),
        ("read_indirect_data_6", "FF FF FD 00 01 07 00 02 E5 00 01 00 0F 9F",
         "FF FF FD 00 01 05 00 55 00 20 90 A1", [32]),
    ],
)
def test_read_sends_the_exact_instruction_and_decodes_the_exact_reply(rig, method, packet, reply, expected):
    bus, controller, servos = rig
    bus.script(1, Raw(h(reply)))
    result = getattr(controller, method)(1)
    assert result == expected and type(result[0]) is int
    assert wire(bus) == [h(packet)]


@pytest.mark.parametrize(
    "method, addr, memory, expected",
    [
        # a negative current, velocity or position reads as its unsigned two's complement
        ("read_goal_current", 102, "FF FF", 65535),
        ("read_present_current", 126, "00 80", 32768),
        ("read_goal_velocity", 104, "FF FF FF FF", 4294967295),
        ("read_present_velocity", 128, "00 00 00 80", 2147483648),
        ("read_present_position", 132, "FF FF FF FF", 4294967295),
        ("read_velocity_trajectory", 136, "FE FF FF FF", 4294967294),
        ("read_position_trajectory", 140, "00 00 00 80", 2147483648),
        ("read_present_pwm", 124, "FF FF", 65535),
        ("read_hardware_error_status", 70, "FF", 255),
    ],
)
def test_read_decodes_every_register_unsigned(rig, method, addr, memory, expected):
    bus, controller, servos = rig
    servos[1].set(addr, h(memory))
    assert getattr(controller, method)(1) == [expected]


def test_read_returns_the_value_even_when_the_reply_flags_an_error(rig):
    bus, controller, servos = rig
    bus.script(1, Raw(h("FF FF FD 00 01 05 00 55 80 01 5F 21")))
    assert controller.read_led(1) == [1]


def test_read_answered_by_another_id_raises_and_the_next_read_works(rig):
    bus, controller, servos = rig
    servos[3].set(65, b"\x01")
    bus.script(3, WrongId(4))
    with pytest.raises(RuntimeError) as raised:
        controller.read_led(3)
    assert str(raised.value) == "Incorrect id (3 instead of 4)"
    assert controller.read_led(3) == [1]


@pytest.mark.parametrize(
    "method, addr, memory, reply, width",
    [
        ("read_led", 65, "01", "01 00", 1),
        ("read_goal_pwm", 100, "2C 01", "", 2),
        ("read_present_position", 132, "00 08 00 00", "00 08 00", 4),
    ],
)
def test_read_with_a_reply_of_the_wrong_width_raises_and_the_next_read_works(rig, method, addr, memory, reply, width):
    bus, controller, servos = rig
    servos[1].set(addr, h(memory))
    bus.script(1, Params(h(reply)))

    with pytest.raises(RuntimeError) as raised:
        getattr(controller, method)(1)
    assert str(raised.value) == f"Unexpected reply length: expected {width} bytes, got {len(h(reply))}"
    assert getattr(controller, method)(1) == [decode(h(memory))]


def test_read_removes_the_stuffing_from_the_reply(rig):
    bus, controller, servos = rig
    servos[1].set(132, h("FF FF FD 00"))
    assert controller.read_present_position(1) == [0x00FDFFFF]
    assert h("FF FF FD FD 00") in bus.sent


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
    "method, servo_id, value, packet",
    [
        # torque_enable is a plain byte: 2 goes out as it is
        ("write_torque_enable", 1, 2, "FF FF FD 00 01 06 00 03 40 00 02 D1 66"),
        ("write_led", 3, 1, "FF FF FD 00 03 06 00 03 41 00 01 EF 64"),
        ("write_led", 3, True, "FF FF FD 00 03 06 00 03 41 00 01 EF 64"),
        ("write_goal_pwm", 1, 300, "FF FF FD 00 01 07 00 03 64 00 2C 01 4D 65"),
        ("write_goal_position", 1, 2048, "FF FF FD 00 01 09 00 03 74 00 00 08 00 00 42 89"),
        ("write_goal_position", 1, 4294967295, "FF FF FD 00 01 09 00 03 74 00 FF FF FF FF C8 89"),
        ("write_goal_velocity", 1, 4294967295, "FF FF FD 00 01 09 00 03 68 00 FF FF FF FF D5 A9"),
        # FF FF FD in the value is stuffed
        ("write_goal_position", 1, 0x00FDFFFF, "FF FF FD 00 01 0A 00 03 74 00 FF FF FD FD 00 21 E7"),
    ],
    ids=["torque-enable-2", "led", "led-true", "goal-pwm", "goal-position", "goal-position-max",
         "goal-velocity-max", "goal-position-stuffed"],
)
def test_write_sends_the_exact_instruction(rig, method, servo_id, value, packet):
    bus, controller, servos = rig
    assert getattr(controller, method)(servo_id, value) is None
    assert wire(bus) == [h(packet)]


def test_write_of_a_stuffed_value_reaches_the_servo_unchanged(rig):
    bus, controller, servos = rig
    controller.write_profile_velocity(1, 0xFDFFFF00)
    assert servos[1].get(112, 4) == h("00 FF FF FD")


@pytest.mark.parametrize(
    "method, value, error, message",
    [
        ("write_led", 256, OverflowError, OUT_OF_RANGE),
        ("write_led", -1, OverflowError, OUT_OF_RANGE),
        ("write_goal_pwm", 65536, OverflowError, OUT_OF_RANGE),
        ("write_goal_current", -1, OverflowError, OUT_OF_RANGE),
        ("write_goal_position", 4294967296, OverflowError, OUT_OF_RANGE),
        # a negative value for a 32-bit register gets the interpreter's own text
        ("write_goal_position", -1, OverflowError, r"negative"),
        ("write_goal_velocity", -1, OverflowError, r"negative"),
        ("write_profile_velocity", 2**64, OverflowError, None),
        ("write_led", 1.0, TypeError, r"^argument 'value': "),
        ("write_goal_position", 2048.0, TypeError, r"^argument 'value': "),
        ("write_torque_enable", None, TypeError, r"^argument 'value': "),
    ],
)
def test_write_refuses_a_value_its_type_cannot_hold_and_sends_nothing(rig, method, value, error, message):
    bus, controller, servos = rig
    with pytest.raises(error, match=message):
        getattr(controller, method)(1, value)
    assert_nothing_sent(bus)


def test_write_returns_none_when_the_reply_flags_an_error(rig):
    bus, controller, servos = rig
    bus.script(1, ErrorByte(0x01))
    assert controller.write_goal_position(1, 5000) is None
    assert servos[1].get(116, 4) == (5000).to_bytes(4, "little")


# --- sync reads ----------------------------------------------------------------


@pytest.mark.parametrize("name, addr, raw_type, writable", READABLE)
def test_sync_read_returns_one_value_per_id_in_the_order_given(rig, name, addr, raw_type, writable):
    bus, controller, servos = rig
    for servo_id, servo in servos.items():
        servo.set(0, bytes((i * 29 + servo_id * 71) & 0xFF for i in range(256)))

    ids = [3, 1, 2]
    result = getattr(controller, f"sync_read_{name}")(ids)

    width = WIDTH[raw_type]
    assert result == [decode(servos[i].get(addr, width)) for i in ids]
    assert len(set(result)) == 3
    assert wire(bus) == [instruction_packet("v2", BROADCAST, SYNC_READ, u16(addr) + u16(width) + bytes(ids))]


@pytest.mark.parametrize(
    "method, ids, memory, packet, expected",
    [
        ("sync_read_led", [1, 2], {1: (65, "01"), 2: (65, "00")},
         "FF FF FD 00 FE 09 00 82 41 00 01 00 01 02 07 A6", [1, 0]),
        ("sync_read_led", [], {},
         "FF FF FD 00 FE 07 00 82 41 00 01 00 1C 01", []),
        ("sync_read_goal_position", [1, 2], {1: (116, "00 08 00 00"), 2: (116, "FF 07 00 00")},
         "FF FF FD 00 FE 09 00 82 74 00 04 00 01 02 31 FA", [2048, 2047]),
        ("sync_read_present_current", [1], {1: (126, "FF FF")},
         "FF FF FD 00 FE 08 00 82 7E 00 02 00 01 36 E6", [65535]),
    ],
    ids=["led", "led-no-ids", "goal-position", "present-current"],
)
def test_sync_read_sends_the_exact_instruction(rig, method, ids, memory, packet, expected):
    bus, controller, servos = rig
    for servo_id, (addr, data) in memory.items():
        servos[servo_id].set(addr, h(data))

    assert getattr(controller, method)(ids) == expected
    assert wire(bus) == [h(packet)]


def test_sync_read_of_unsigned_registers_never_goes_negative(rig):
    bus, controller, servos = rig
    servos[1].set(128, h("FF FF FF FF"))
    servos[2].set(128, h("00 00 00 80"))
    assert controller.sync_read_present_velocity([1, 2]) == [4294967295, 2147483648]


def test_sync_read_with_a_reply_of_the_wrong_width_raises_and_the_controller_recovers(rig):
    bus, controller, servos = rig
    servos[1].set(132, h("00 08 00 00"))
    servos[2].set(132, h("FF 07 00 00"))
    bus.script(2, Params(h("FF 07")))

    with pytest.raises(RuntimeError) as raised:
        controller.sync_read_present_position([1, 2])
    assert str(raised.value) == "Unexpected reply length: expected 4 bytes, got 2"
    assert controller.sync_read_present_position([1, 2]) == [2048, 2047]


@pytest.mark.parametrize("servo_id", [BROADCAST, 0xFF])
def test_sync_read_of_an_id_no_servo_can_answer_times_out(rig, servo_id):
    bus, controller, servos = rig
    with pytest.raises(RuntimeError, match=r"^Operation timed out$"):
        controller.sync_read_moving([servo_id])
    assert wire(bus) == [instruction_packet("v2", BROADCAST, SYNC_READ, h("7A 00 01 00") + bytes([servo_id]))]


def test_sync_read_fills_the_protocol_length_limit_but_no_further(rig):
    bus, controller, servos = rig
    # 4 bytes of address and width, then one byte per id
    with pytest.raises(ValueError, match=r"^Instruction too long"):
        controller.sync_read_led([9] * 65529)
    assert_nothing_sent(bus)

    # sent in full; nobody answers for id 9
    with pytest.raises(RuntimeError, match=r"^Operation timed out$"):
        controller.sync_read_led([9] * 65528)
    (packet,) = wire(bus)
    assert packet == instruction_packet("v2", BROADCAST, SYNC_READ, h("41 00 01 00") + bytes([9]) * 65528)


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
        ("sync_write_goal_position", [1, 2], [1000, 2048],
         "FF FF FD 00 FE 11 00 83 74 00 04 00 01 E8 03 00 00 02 00 08 00 00 5D 2B"),
        ("sync_write_led", [1], [1], "FF FF FD 00 FE 09 00 83 41 00 01 00 01 01 1E 27"),
        # a repeated id is sent twice, in order
        ("sync_write_goal_current", [1, 1], [300, 0],
         "FF FF FD 00 FE 0D 00 83 66 00 02 00 01 2C 01 01 00 00 16 18"),
    ],
    ids=["goal-position", "led", "repeated-id"],
)
def test_sync_write_sends_the_exact_instruction(rig, method, ids, values, packet):
    bus, controller, servos = rig
    assert getattr(controller, method)(ids, values) is None
    assert wire(bus) == [h(packet)]


def test_sync_write_reports_nothing_about_absent_servos(rig):
    bus, controller, servos = rig
    assert controller.sync_write_torque_enable([1, 9], [1, 1]) is None
    wire(bus)
    assert servos[1].get(64, 1) == b"\x01"


@pytest.mark.parametrize(
    "ids, values, message",
    [
        ([1, 2, 3], [1], "ids and values differ in length: 3 ids, 1 values"),
        ([1], [1, 0, 1], "ids and values differ in length: 1 ids, 3 values"),
        ([], [5], "ids and values differ in length: 0 ids, 1 values"),
    ],
)
def test_sync_write_refuses_lists_of_different_lengths_and_sends_nothing(rig, ids, values, message):
    bus, controller, servos = rig
    with pytest.raises(ValueError) as raised:
        controller.sync_write_led(ids, values)
    assert str(raised.value) == message
    assert_nothing_sent(bus)


def test_sync_write_of_no_ids_and_no_values_sends_nothing(rig):
    bus, controller, servos = rig
    assert controller.sync_write_goal_position([], []) is None
    assert_nothing_sent(bus)


@pytest.mark.parametrize(
    "method, values, error, message",
    [
        ("sync_write_led", [1, 300], OverflowError, OUT_OF_RANGE),
        ("sync_write_goal_position", [4294967296], OverflowError, OUT_OF_RANGE),
        ("sync_write_goal_position", [-1], OverflowError, r"negative"),
        ("sync_write_goal_current", [-1], OverflowError, OUT_OF_RANGE),
        # an element of the list is not an argument of its own: no "argument 'values'" prefix
        ("sync_write_led", ["1"], TypeError, r"^'str' object"),
        ("sync_write_led", [1.0], TypeError, r"^'float' object"),
        ("sync_write_led", None, TypeError, r"^argument 'values': 'None' is not an instance of 'list'$"),
        ("sync_write_goal_pwm", (1,), TypeError,
         r"^argument 'values': 'tuple' object is not an instance of 'list'$"),
    ],
)
def test_sync_write_argument_errors_send_nothing(rig, method, values, error, message):
    bus, controller, servos = rig
    with pytest.raises(error, match=message):
        getattr(controller, method)([1], values)
    assert_nothing_sent(bus)


def test_sync_write_fills_the_protocol_length_limit_but_no_further(rig):
    bus, controller, servos = rig
    # 4 bytes of address and width, then 2 bytes per entry: 32764 entries make 65532
    with pytest.raises(ValueError, match=r"^Instruction too long"):
        controller.sync_write_led([1] * 32765, [0] * 32765)
    assert_nothing_sent(bus)

    controller.sync_write_led([1] * 32763 + [2], [0] * 32763 + [1])
    (packet,) = wire(bus)
    assert packet[5:7] == h("FF FF") and len(packet) == 7 + 0xFFFF
    assert servos[2].get(65, 1) == b"\x01"


# --- absent methods ------------------------------------------------------------


@pytest.mark.parametrize(
    "method",
    [
        "write_hardware_error_status",
        "sync_write_registered_instruction",
        "write_present_position",
        "write_firmware_version",
        "write_model_number",
        "write_model_information",
        "read_baud_rate",
        "read_raw_goal_position",
        "write_raw_goal_position",
        "read_raw_present_position",
    ],
)
def test_read_only_and_converted_forms_do_not_exist(method):
    assert not hasattr(Controller, method)


# --- factory reset, ping and reboot ------------------------------------------


@pytest.mark.parametrize(
    "args, kwargs, option, packet",
    [
        ((), {}, 0x02, "FF FF FD 00 01 04 00 06 02 AB E6"),
        ((), {"conserve_id_only": False}, 0x02, "FF FF FD 00 01 04 00 06 02 AB E6"),
        ((), {"conserve_id_and_baudrate": False}, 0x01, "FF FF FD 00 01 04 00 06 01 A1 E6"),
        ((True, False), {}, 0x01, "FF FF FD 00 01 04 00 06 01 A1 E6"),
        ((False, False), {}, 0xFF, "FF FF FD 00 01 04 00 06 FF A6 64"),
    ],
    ids=["defaults", "keep-id-and-baud", "keep-id", "keep-id-positional", "keep-nothing"],
)
def test_factory_reset_sends_every_flag_combination_as_its_option_byte(rig, args, kwargs, option, packet):
    bus, controller, servos = rig
    assert controller.factory_reset(1, *args, **kwargs) is None
    assert wire(bus) == [h(packet)]
    assert servos[1].factory_resets == [option]


def test_factory_reset_refuses_integer_flags_and_sends_nothing(rig):
    bus, controller, servos = rig
    with pytest.raises(TypeError, match=r"^argument 'conserve_id_only': "):
        controller.factory_reset(1, 0, 0)
    assert_nothing_sent(bus)


@pytest.mark.parametrize(
    "method, packet",
    [("ping", "FF FF FD 00 01 03 00 01 19 4E"), ("reboot", "FF FF FD 00 01 03 00 08 2F 4E")],
)
def test_ping_and_reboot_send_the_exact_instruction(rig, method, packet):
    bus, controller, servos = rig
    assert getattr(controller, method)(1) is True
    assert wire(bus) == [h(packet)]


@pytest.mark.parametrize("method", ["ping", "reboot"])
def test_ping_and_reboot_without_a_reply_return_false(rig, method):
    bus, controller, servos = rig
    bus.script(1, Silent())
    assert getattr(controller, method)(1) is False
    bus.script(1, ErrorByte(0x80))
    assert getattr(controller, method)(1) is True


def test_broadcast_ping_returns_false_even_though_servos_answer(rig):
    bus, controller, servos = rig
    assert controller.ping(BROADCAST) is False
