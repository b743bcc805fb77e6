"""Xl330PyController control registers (addresses 64 to 229) on a fake Protocol 2.0 bus.

goal_position and present_position speak radians (raw · 2π/4096 − π), torque_enable
speaks booleans, and every other register moves its raw integer with the sign of
its type. Packets are checked byte for byte: against hex dumps worked out by hand
for the key packets, and against the fake bus's own packet builder for the
table-driven cases.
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
    Params,
    Raw,
    instruction_packet,
    status_packet,
)
from servo_helpers import (
    WIDTH,
    assert_nothing_sent,
    assert_register_methods,
    decode,
    encode,
    full_docstring,
    raw_method,
    register_param,
    u16,
    wire,
)

Controller = motorbus.Xl330PyController
BROADCAST = 0xFE
h = bytes.fromhex

PI = 3.141592653589793
TAU = 6.283185307179586

# name, address, raw type, writable, conversion (None, "radians" or "bool")
REGISTERS = [
    ("torque_enable", 64, "u8", True, "bool"),
    ("led", 65, "u8", True, None),
    ("status_return_level", 68, "u8", True, None),
    ("registered_instruction", 69, "u8", True, None),
    ("hardware_error_status", 70, "u8", True, None),
    ("velocity_i_gain", 76, "u16", True, None),
    ("velocity_p_gain", 78, "u16", True, None),
    ("position_d_gain", 80, "u16", True, None),
    ("position_i_gain", 82, "u16", True, None),
    ("position_p_gain", 84, "u16", True, None),
    ("feedforward_2nd_gain", 88, "u16", True, None),
    ("feedforward_1st_gain", 90, "u16", True, None),
    ("bus_watchdog", 98, "u8", True, None),
    ("goal_pwm", 100, "u16", True, None),
    ("goal_current", 102, "i16", True, None),
    ("goal_velocity", 104, "i32", True, None),
    ("profile_acceleration", 108, "u32", True, None),
    ("profile_velocity", 112, "u32", True, None),
    ("goal_position", 116, "i32", True, "radians"),
    ("realtime_tick", 120, "u16", False, None),
    ("moving", 122, "u8", False, None),
    ("moving_status", 123, "u8", False, None),
    ("present_pwm", 124, "u16", False, None),
    ("present_current", 126, "i16", False, None),
    ("present_velocity", 128, "i32", False, None),
    ("present_position", 132, "i32", False, "radians"),
    ("velocity_trajectory", 136, "u32", False, None),
    ("position_trajectory", 140, "u32", False, None),
    ("present_input_voltage", 144, "u16", False, None),
    ("present_temperature", 146, "u8", False, None),
    ("backup_ready", 147, "u8", False, None),
    ("indirect_address_1", 168, "u16", True, None),
    ("indirect_address_2", 170, "u16", True, None),
    ("indirect_address_3", 172, "u16", True, None),
    ("indirect_address_4", 174, "u16", True, None),
    ("indirect_address_5", 176, "u16", True, None),
    ("indirect_address_6", 178, "u16", True, None),
    ("indirect_data_1", 224, "u8", True, None),
    ("indirect_data_2", 225, "u8", True, None),
    ("indirect_data_3", 226, "u8", True, None),
    ("indirect_data_4", 227, "u8", True, None),
    ("indirect_data_5", 228, "u8", True, None),
    ("indirect_data_6", 229, "u8", True, None),
]
READABLE = [register_param(r) for r in REGISTERS]
WRITABLE = [register_param(r) for r in REGISTERS if r[3]]

# A value per raw type whose bytes are all different, so a wrong width or byte order shows.
SAMPLE = {"u8": 0xA7, "u16": 0xBEEF, "i16": -12345, "u32": 0xDEADBEEF, "i32": -123456789}
OTHER_SAMPLE = {"u8": 0x3C, "u16": 0x1234, "i16": 23456, "u32": 0x89ABCDEF, "i32": 987654321}

OUT_OF_RANGE = r"^out of range integral type conversion attempted$"


def steps_to_radians(raw):
    # π is subtracted after the product is rounded, as the controller does.
    return raw * TAU * 0.000244140625 + -PI


def converted(conversion, raw):
    """What a converted read returns for a raw register value."""
    return steps_to_radians(raw) if conversion == "radians" else raw != 0


def i32(value):
    return value.to_bytes(4, "little", signed=True)


@pytest.fixture
def rig(bus_v2):
    servos = {servo_id: bus_v2.add_servo(servo_id) for servo_id in (1, 2, 3)}
    controller = Controller(bus_v2.path, 1_000_000, REPLY_TIMEOUT)
    yield bus_v2, controller, servos
    del controller


# --- method table ------------------------------------------------------------


@pytest.mark.parametrize("name, addr, raw_type, writable, conversion", READABLE)
def test_register_has_exactly_its_methods_with_their_docstrings(name, addr, raw_type, writable, conversion):
    assert_register_methods(Controller, name, raw_type, writable, conversion is not None)


@pytest.mark.parametrize(
    "method, docstring",
    [
        ("read_goal_position", "read_goal_position($self, id)\n--\n\nRead register *$name* (addr: $addr, type: i32)"),
        ("sync_write_raw_goal_position", "sync_write_raw_goal_position($self, ids, values)\n--\n\n"
                                         "Sync write raw register *$name* (addr: $addr, type: i32)"),
        ("sync_read_raw_present_position", "sync_read_raw_present_position($self, ids)\n--\n\n"
                                           "Sync read raw register *$name* (addr: $addr, type: i32)"),
        ("read_torque_enable", "read_torque_enable($self, id)\n--\n\nRead register *$name* (addr: $addr, type: u8)"),
        ("write_raw_torque_enable", "write_raw_torque_enable($self, id, value)\n--\n\n"
                                    "Write raw register *$name* (addr: $addr, type: u8)"),
        ("write_goal_current", "write_goal_current($self, id, value)\n--\n\n"
                               "Write register *$name* (addr: $addr, type: i16)"),
        ("sync_read_present_current", "sync_read_present_current($self, ids)\n--\n\n"),
        ("write_bus_watchdog", "write_bus_watchdog($self, id, value)\n--\n\n"
                               "Write register *$name* (addr: $addr, type: u8)"),
        ("sync_write_indirect_address_1", "sync_write_indirect_address_1($self, ids, values)\n--\n\n"
                                          "Sync write register *$name* (addr: $addr, type: u16)"),
        ("read_indirect_data_1", "read_indirect_data_1($self, id)\n--\n\n"),
    ],
)
def test_docstrings_read_exactly_as_written(method, docstring):
    assert full_docstring(getattr(Controller, method)) == docstring


def test_no_other_register_method_reaches_the_control_addresses(rig):
    """Every read method outside this table lies below address 64: nothing sits at 86, 148..167 or 180..223."""
    bus, controller, servos = rig
    known = {name for name, *_ in REGISTERS}
    others = sorted(
        method for method in dir(Controller)
        if method.startswith("read_") and method != "read_raw_data"
        and method.removeprefix("read_").removeprefix("raw_") not in known
    )
    assert others

    addresses = {}
    for method in others:
        bus.clear()
        getattr(controller, method)(1)
        (packet,) = wire(bus)
        addresses[method] = int.from_bytes(packet[8:10], "little")
    assert {method: addr for method, addr in addresses.items() if addr >= 64} == {}


# --- every register: reads and writes at its address with its width -----------


@pytest.mark.parametrize("name, addr, raw_type, writable, conversion", READABLE)
def test_read_fetches_the_register_width_at_its_address(rig, name, addr, raw_type, writable, conversion):
    bus, controller, servos = rig
    servos[2].set(0, bytes((i * 37 + 0x91) & 0xFF for i in range(256)))
    raw = decode(raw_type, servos[2].get(addr, WIDTH[raw_type]))

    result = getattr(controller, raw_method("read", name, conversion))(2)

    assert result == [raw] and type(result[0]) is int
    assert wire(bus) == [instruction_packet("v2", 2, READ, u16(addr) + u16(WIDTH[raw_type]))]
    if conversion:
        assert getattr(controller, f"read_{name}")(2) == [converted(conversion, raw)]


@pytest.mark.parametrize("name, addr, raw_type, writable, conversion", READABLE)
def test_sync_read_returns_one_value_per_id_in_the_order_given(rig, name, addr, raw_type, writable, conversion):
    bus, controller, servos = rig
    for servo_id, servo in servos.items():
        servo.set(0, bytes((i * 29 + servo_id * 71) & 0xFF for i in range(256)))
    ids = [3, 1, 2]
    width = WIDTH[raw_type]
    raws = [decode(raw_type, servos[i].get(addr, width)) for i in ids]

    result = getattr(controller, raw_method("sync_read", name, conversion))(ids)

    assert result == raws and len(set(result)) == 3
    assert wire(bus) == [instruction_packet("v2", BROADCAST, SYNC_READ, u16(addr) + u16(width) + bytes(ids))]
    if conversion:
        assert getattr(controller, f"sync_read_{name}")(ids) == [converted(conversion, raw) for raw in raws]


@pytest.mark.parametrize("name, addr, raw_type, writable, conversion", WRITABLE)
def test_write_stores_the_value_at_the_register_address_only(rig, name, addr, raw_type, writable, conversion):
    bus, controller, servos = rig
    before = bytes([0x11]) * 256
    servos[2].set(0, before)

    value = SAMPLE[raw_type]
    assert getattr(controller, raw_method("write", name, conversion))(2, value) is None

    data = encode(raw_type, value)
    assert wire(bus) == [instruction_packet("v2", 2, WRITE, u16(addr) + data)]
    assert bytes(servos[2].memory) == before[:addr] + data + before[addr + len(data):]


@pytest.mark.parametrize("name, addr, raw_type, writable, conversion", WRITABLE)
def test_sync_write_stores_each_value_in_its_servo(rig, name, addr, raw_type, writable, conversion):
    bus, controller, servos = rig
    before = bytes([0x11]) * 256
    for servo in servos.values():
        servo.set(0, before)

    values = [SAMPLE[raw_type], OTHER_SAMPLE[raw_type]]
    assert getattr(controller, raw_method("sync_write", name, conversion))([3, 1], values) is None

    width = WIDTH[raw_type]
    first, second = (encode(raw_type, value) for value in values)
    params = u16(addr) + u16(width) + bytes([3]) + first + bytes([1]) + second
    assert wire(bus) == [instruction_packet("v2", BROADCAST, SYNC_WRITE, params)]
    assert (servos[3].get(addr, width), servos[1].get(addr, width)) == (first, second)
    assert bytes(servos[2].memory) == before


# --- exact packets ---------------------------------------------------------------


@pytest.mark.parametrize(
    "call, packet",
    [
        (lambda c: c.read_goal_position(3), "FF FF FD 00 03 07 00 02 74 00 04 00 39 F5"),
        (lambda c: c.write_goal_position(1, 0.0), "FF FF FD 00 01 09 00 03 74 00 00 08 00 00 42 89"),
        (lambda c: c.sync_write_goal_position([1], [0.0]),
         "FF FF FD 00 FE 0C 00 83 74 00 04 00 01 00 08 00 00 7F 23"),
        (lambda c: c.sync_read_present_position([1, 2]), "FF FF FD 00 FE 09 00 82 84 00 04 00 01 02 CE FA"),
        (lambda c: c.write_torque_enable(1, True), "FF FF FD 00 01 06 00 03 40 00 01 DB 66"),
        (lambda c: c.read_torque_enable(1), "FF FF FD 00 01 07 00 02 40 00 01 00 3C DB"),
        (lambda c: c.sync_write_torque_enable([1, 2], [True, False]),
         "FF FF FD 00 FE 0B 00 83 40 00 01 00 01 01 02 00 C2 E4"),
        (lambda c: c.write_goal_current(3, -1), "FF FF FD 00 03 07 00 03 66 00 FF FF 49 85"),
        (lambda c: c.write_goal_velocity(3, -1), "FF FF FD 00 03 09 00 03 68 00 FF FF FF FF FE E9"),
        (lambda c: c.read_goal_current(3), "FF FF FD 00 03 07 00 02 66 00 02 00 3C 09"),
        (lambda c: c.sync_write_goal_current([1, 2], [-1, 5]),
         "FF FF FD 00 FE 0D 00 83 66 00 02 00 01 FF FF 02 05 00 0A 3B"),
    ],
    ids=["read-goal-position", "write-goal-position", "sync-write-goal-position", "sync-read-present-position",
         "write-torque", "read-torque", "sync-write-torque", "write-goal-current", "write-goal-velocity",
         "read-goal-current", "sync-write-goal-current"],
)
def test_call_sends_the_exact_packet(rig, call, packet):
    bus, controller, servos = rig
    call(controller)
    assert wire(bus) == [h(packet)]


@pytest.mark.parametrize(
    "call, servo_id, instruction, params",
    [
        (lambda c: c.write_raw_goal_position(1, -1), 1, WRITE, "74 00 FF FF FF FF"),
        (lambda c: c.sync_read_present_position([5, 3]), BROADCAST, SYNC_READ, "84 00 04 00 05 03"),
        (lambda c: c.write_goal_pwm(1, 885), 1, WRITE, "64 00 75 03"),
        (lambda c: c.write_goal_velocity(1, -200), 1, WRITE, "68 00 38 FF FF FF"),
        (lambda c: c.write_profile_velocity(1, 100000), 1, WRITE, "70 00 A0 86 01 00"),
        (lambda c: c.write_profile_acceleration(1, 4294967295), 1, WRITE, "6C 00 FF FF FF FF"),
        (lambda c: c.read_profile_velocity(3), 3, READ, "70 00 04 00"),
        (lambda c: c.sync_read_goal_current([1, 2]), BROADCAST, SYNC_READ, "66 00 02 00 01 02"),
        (lambda c: c.sync_write_goal_velocity([1, 2], [-1, 300]), BROADCAST, SYNC_WRITE,
         "68 00 04 00 01 FF FF FF FF 02 2C 01 00 00"),
        (lambda c: c.write_velocity_i_gain(1, 258), 1, WRITE, "4C 00 02 01"),
        (lambda c: c.read_position_p_gain(3), 3, READ, "54 00 02 00"),
        (lambda c: c.write_feedforward_2nd_gain(1, 7), 1, WRITE, "58 00 07 00"),
        (lambda c: c.write_feedforward_1st_gain(1, 7), 1, WRITE, "5A 00 07 00"),
        (lambda c: c.sync_read_feedforward_2nd_gain([1, 2]), BROADCAST, SYNC_READ, "58 00 02 00 01 02"),
        (lambda c: c.sync_write_feedforward_1st_gain([1, 2], [1000, 2]), BROADCAST, SYNC_WRITE,
         "5A 00 02 00 01 E8 03 02 02 00"),
        (lambda c: c.read_led(3), 3, READ, "41 00 01 00"),
        (lambda c: c.write_led(3, True), 3, WRITE, "41 00 01"),
        (lambda c: c.write_bus_watchdog(3, 255), 3, WRITE, "62 00 FF"),
        (lambda c: c.write_registered_instruction(3, 0), 3, WRITE, "45 00 00"),
        (lambda c: c.write_hardware_error_status(3, 0), 3, WRITE, "46 00 00"),
        (lambda c: c.read_hardware_error_status(3), 3, READ, "46 00 01 00"),
        (lambda c: c.sync_write_status_return_level([1, 2], [2, 1]), BROADCAST, SYNC_WRITE,
         "44 00 01 00 01 02 02 01"),
        (lambda c: c.sync_read_bus_watchdog([1, 2]), BROADCAST, SYNC_READ, "62 00 01 00 01 02"),
        (lambda c: c.read_present_velocity(3), 3, READ, "80 00 04 00"),
        (lambda c: c.read_moving(3), 3, READ, "7A 00 01 00"),
        (lambda c: c.sync_read_present_current([3, 1, 2]), BROADCAST, SYNC_READ, "7E 00 02 00 03 01 02"),
        (lambda c: c.write_indirect_address_1(1, 4660), 1, WRITE, "A8 00 34 12"),
        (lambda c: c.write_indirect_address_4(1, 224), 1, WRITE, "AE 00 E0 00"),
        (lambda c: c.read_indirect_address_6(3), 3, READ, "B2 00 02 00"),
        (lambda c: c.sync_read_indirect_address_3([1, 2]), BROADCAST, SYNC_READ, "AC 00 02 00 01 02"),
        (lambda c: c.sync_write_indirect_address_2([1, 2], [300, 65535]), BROADCAST, SYNC_WRITE,
         "AA 00 02 00 01 2C 01 02 FF FF"),
        (lambda c: c.read_indirect_data_1(3), 3, READ, "E0 00 01 00"),
        (lambda c: c.write_indirect_data_6(3, 255), 3, WRITE, "E5 00 FF"),
        (lambda c: c.sync_write_indirect_data_1([1, 2], [10, 20]), BROADCAST, SYNC_WRITE,
         "E0 00 01 00 01 0A 02 14"),
        (lambda c: c.sync_read_indirect_data_6([1, 2]), BROADCAST, SYNC_READ, "E5 00 01 00 01 02"),
    ],
)
def test_call_sends_the_exact_parameters(rig, call, servo_id, instruction, params):
    bus, controller, servos = rig
    bus.add_servo(5)
    call(controller)
    assert wire(bus) == [instruction_packet("v2", servo_id, instruction, h(params))]


# --- decoding by the register's type --------------------------------------------


@pytest.mark.parametrize(
    "name, addr, data, expected",
    [
        ("present_current", 126, "FF FF", -1),
        ("present_current", 126, "00 80", -32768),
        ("present_current", 126, "FF 7F", 32767),
        ("goal_current", 102, "FF FF", -1),
        ("present_pwm", 124, "FF FF", 65535),
        ("goal_pwm", 100, "FF FF", 65535),
        ("realtime_tick", 120, "34 12", 4660),
        ("realtime_tick", 120, "FF FF", 65535),
        ("present_input_voltage", 144, "FF FF", 65535),
        ("present_velocity", 128, "FF FF FF FF", -1),
        ("present_velocity", 128, "00 00 00 80", -2147483648),
        ("goal_velocity", 104, "38 FF FF FF", -200),
        ("velocity_trajectory", 136, "FF FF FF FF", 4294967295),
        ("position_trajectory", 140, "00 00 00 80", 2147483648),
        ("profile_acceleration", 108, "FF FF FF FF", 4294967295),
        ("position_p_gain", 84, "E8 03", 1000),
        ("velocity_i_gain", 76, "FF FF", 65535),
        ("moving", 122, "01", 1),
        ("moving_status", 123, "FF", 255),
        ("backup_ready", 147, "01", 1),
        ("led", 65, "01", 1),
        ("led", 65, "FF", 255),
        ("hardware_error_status", 70, "20", 32),
        ("indirect_address_6", 178, "34 12", 4660),
        ("indirect_data_1", 224, "FF", 255),
    ],
)
def test_read_decodes_by_the_sign_of_the_register_type(rig, name, addr, data, expected):
    bus, controller, servos = rig
    servos[1].set(addr, h(data))

    single = getattr(controller, f"read_{name}")(1)
    many = getattr(controller, f"sync_read_{name}")([1, 2])

    assert single == [expected] and type(single[0]) is int  # 1 stays 1, never True
    assert many == [expected, 0] and type(many[0]) is int


def test_sync_read_returns_each_servo_signed_in_the_order_of_ids(rig):
    bus, controller, servos = rig
    servos[3].set(126, h("FF FF"))
    servos[1].set(126, h("01 00"))
    servos[2].set(126, h("00 80"))
    servos[1].set(140, h("FF FF FF FF"))
    assert controller.sync_read_present_current([3, 1, 2]) == [-1, 1, -32768]
    assert controller.sync_read_position_trajectory([1, 2]) == [4294967295, 0]


# --- positions in radians --------------------------------------------------------

POSITIONS = [pytest.param("goal_position", 116, id="goal"), pytest.param("present_position", 132, id="present")]


@pytest.mark.parametrize("name, addr", POSITIONS)
@pytest.mark.parametrize(
    "raw, radians",
    [
        (0, -3.141592653589793),
        (1024, -1.5707963267948966),
        (2048, 0.0),
        (3072, 1.5707963267948966),
        (4096, 3.141592653589793),
        (-1, -3.143126634377679),
        # (raw − 2048) · 2π/4096 would give −156.53967144215392: π comes off last
        (-100000, -156.5396714421539),
        # no folding into one turn at either bound
        (2147483647, 3294195.5152039365),
        (-2147483648, -3294201.7999232244),
    ],
)
def test_position_reads_convert_steps_to_radians(rig, name, addr, raw, radians):
    bus, controller, servos = rig
    servos[2].set(addr, i32(raw))
    servos[1].set(addr, i32(2048))

    assert getattr(controller, f"read_{name}")(2) == [radians]
    assert getattr(controller, f"read_raw_{name}")(2) == [raw]
    assert getattr(controller, f"sync_read_{name}")([2, 1]) == [radians, 0.0]
    assert getattr(controller, f"sync_read_raw_{name}")([2, 1]) == [raw, 2048]


@pytest.mark.parametrize(
    "radians, raw, data",
    [
        (0.0, 2048, "00 08 00 00"),
        (-0.0, 2048, "00 08 00 00"),
        (3.141592653589793, 4096, "00 10 00 00"),
        (-3.141592653589793, 0, "00 00 00 00"),
        (1.5707963267948966, 3072, "00 0C 00 00"),
        (1.0, 2699, "8B 0A 00 00"),
        (-1.0, 1396, "74 05 00 00"),
        (-4.0, -559, "D1 FD FF FF"),  # truncated toward zero, not −560
        (0.0001, 2048, "00 08 00 00"),
        (-0.0001, 2047, "FF 07 00 00"),
        (1e10, 2147483647, "FF FF FF 7F"),  # saturated
        (-1e10, -2147483648, "00 00 00 80"),
        (3, 4003, "A3 0F 00 00"),  # an int is taken as a float
        (True, 2699, "8B 0A 00 00"),
    ],
)
def test_goal_position_write_converts_radians_to_truncated_steps(rig, radians, raw, data):
    bus, controller, servos = rig
    assert i32(raw) == h(data)

    controller.write_goal_position(1, radians)
    controller.sync_write_goal_position([2], [radians])

    assert wire(bus, 2) == [
        instruction_packet("v2", 1, WRITE, h("74 00") + h(data)),
        instruction_packet("v2", BROADCAST, SYNC_WRITE, h("74 00 04 00 02") + h(data)),
    ]
    assert servos[1].get(116, 4) == servos[2].get(116, 4) == h(data)


@pytest.mark.parametrize(
    "raw, written_back",
    [
        (0, 0), (1, 1), (2047, 2047), (2048, 2048), (2049, 2049), (4095, 4095), (4096, 4096),
        # Read back, these land a hair below a whole step and truncate down; a
        # precomputed factor 4096/2π (or adding 2048 last) would round them up.
        (2, 1),
        (1000, 999),
    ],
)
def test_a_position_read_and_written_back_keeps_the_order_of_operations(rig, raw, written_back):
    bus, controller, servos = rig
    servos[1].set(132, i32(raw))
    servos[2].set(132, i32(raw))

    controller.write_goal_position(1, controller.read_present_position(1)[0])
    controller.sync_write_goal_position([2], controller.sync_read_present_position([2]))

    wire(bus, 4)
    assert servos[1].get(116, 4) == servos[2].get(116, 4) == i32(written_back)


@pytest.mark.parametrize("bad", [math.nan, math.inf, -math.inf], ids=["nan", "inf", "-inf"])
@pytest.mark.parametrize(
    "call",
    [
        lambda c, bad: c.write_goal_position(1, bad),
        lambda c, bad: c.write_goal_position(id=1, value=bad),
        lambda c, bad: c.sync_write_goal_position([1], [bad]),
        lambda c, bad: c.sync_write_goal_position([1, 2, 3], [0.0, 1.0, bad]),
    ],
    ids=["write", "write-by-keyword", "sync-write", "sync-write-last"],
)
def test_goal_position_refuses_a_non_finite_value_and_sends_nothing(rig, call, bad):
    bus, controller, servos = rig
    with pytest.raises(ValueError) as raised:
        call(controller, bad)
    assert str(raised.value) == f"expected a finite number, got {bad}"
    assert_nothing_sent(bus)
    assert [servo.get(116, 4) for servo in servos.values()] == [bytes(4)] * 3

    controller.write_goal_position(1, 0.0)
    wire(bus)
    assert servos[1].get(116, 4) == i32(2048)


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda c: c.write_goal_position(1, "1.0"), TypeError, r"^argument 'value'"),
        (lambda c: c.write_goal_position(1, None), TypeError, r"^argument 'value'"),
        (lambda c: c.write_goal_position(1, 10**400), OverflowError, None),
        (lambda c: c.write_raw_goal_position(1, 1.0), TypeError, r"^argument 'value'"),
        (lambda c: c.write_raw_goal_position(1, 2147483648), OverflowError, None),
        (lambda c: c.write_raw_goal_position(1, -2147483649), OverflowError, None),
        (lambda c: c.sync_write_raw_goal_position([1, 2], [0, 2147483648]), OverflowError, None),
        (lambda c: c.sync_write_goal_position([1], (0.0,)), TypeError,
         r"^argument 'values': 'tuple' object is not an instance of 'list'$"),
        (lambda c: c.sync_write_goal_position([1, 2], [0.0, "1.0"]), TypeError, None),
    ],
    ids=["text", "none", "huge-int", "float-raw", "raw-above", "raw-below", "sync-raw-above", "tuple-values",
         "sync-text"],
)
def test_position_argument_errors_send_nothing(rig, call, error, message):
    bus, controller, servos = rig
    with pytest.raises(error, match=message):
        call(controller)
    assert_nothing_sent(bus)


def test_position_reply_packets_decode_exactly(rig):
    bus, controller, servos = rig
    zero = h("FF FF FD 00 03 08 00 55 00 00 08 00 00 DF B4")
    minus_one = h("FF FF FD 00 01 08 00 55 00 FF FF FF FF 96 38")
    bus.script(3, Raw(zero), Raw(zero))
    bus.script(1, Raw(minus_one), Raw(minus_one))

    assert controller.read_goal_position(3) == [0.0]
    assert controller.read_raw_goal_position(3) == [2048]
    assert controller.read_raw_present_position(1) == [-1]
    assert controller.read_present_position(1) == [-3.143126634377679]


def test_position_with_the_header_sequence_is_stuffed_both_ways(rig):
    bus, controller, servos = rig
    header_like = decode("i32", h("FF FF FD 00"))

    controller.write_raw_goal_position(1, header_like)
    (packet,) = wire(bus)
    assert packet == instruction_packet("v2", 1, WRITE, h("74 00 FF FF FD 00"))
    assert h("FF FF FD FD 00") in packet[7:]
    assert servos[1].get(116, 4) == h("FF FF FD 00")

    servos[2].set(132, h("FF FF FD 00"))
    assert controller.read_raw_present_position(2) == [header_like]
    assert h("FF FF FD FD 00") in bus.sent


def test_sync_read_of_no_ids_sends_the_instruction_and_returns_an_empty_list(rig):
    bus, controller, servos = rig
    assert controller.sync_read_goal_position([]) == []
    assert controller.sync_read_torque_enable([]) == []
    assert wire(bus, 2) == [
        h("FF FF FD 00 FE 07 00 82 74 00 04 00 16 9B"),
        instruction_packet("v2", BROADCAST, SYNC_READ, h("40 00 01 00")),
    ]


def test_sync_read_fails_as_a_whole_at_a_bad_later_reply_and_the_next_call_works(rig):
    bus, controller, servos = rig
    servos[5] = bus.add_servo(5)
    servos[5].set(132, i32(3072))
    servos[3].set(132, i32(1024))
    bus.script(3, BadChecksum())

    with pytest.raises(RuntimeError) as raised:
        controller.sync_read_present_position([5, 3])
    assert str(raised.value) == "Checksum error"
    # servo 5 had answered before servo 3's reply spoilt the call
    assert status_packet("v2", 5, 0, i32(3072)) in bus.sent

    assert controller.sync_read_present_position([5, 3]) == [1.5707963267948966, -1.5707963267948966]


# --- torque enable ----------------------------------------------------------------


@pytest.mark.parametrize("byte, enabled", [(0, False), (1, True), (2, True), (255, True)])
def test_torque_enable_reads_any_nonzero_byte_as_true(rig, byte, enabled):
    bus, controller, servos = rig
    servos[1].set(64, bytes([byte]))
    servos[2].set(64, bytes([byte]))

    reads = [
        controller.read_torque_enable(1),
        controller.sync_read_torque_enable([1, 2]),
        controller.read_raw_torque_enable(1),
        controller.sync_read_raw_torque_enable([1, 2]),
    ]

    assert reads == [[enabled], [enabled, enabled], [byte], [byte, byte]]
    assert [type(value) for result in reads for value in result] == [bool] * 3 + [int] * 3


def numpy_bools():
    numpy = pytest.importorskip("numpy")
    return numpy.bool_(True), numpy.bool_(False)


@pytest.mark.parametrize(
    "make_values, data",
    [
        (lambda: (True, False), (1, 0)),
        (lambda: (False, True), (0, 1)),
        (numpy_bools, (1, 0)),
    ],
    ids=["true-false", "false-true", "numpy"],
)
def test_torque_enable_writes_booleans_as_one_and_zero(rig, make_values, data):
    bus, controller, servos = rig
    first, second = make_values()

    controller.write_torque_enable(1, first)
    controller.write_torque_enable(2, second)
    controller.sync_write_torque_enable([2, 3], [first, second])

    assert wire(bus, 3) == [
        instruction_packet("v2", 1, WRITE, h("40 00") + bytes([data[0]])),
        instruction_packet("v2", 2, WRITE, h("40 00") + bytes([data[1]])),
        instruction_packet("v2", BROADCAST, SYNC_WRITE, h("40 00 01 00") + bytes([2, data[0], 3, data[1]])),
    ]
    assert [servos[i].get(64, 1)[0] for i in (1, 2, 3)] == [data[0], data[0], data[1]]


@pytest.mark.parametrize(
    "value, refusal",
    [
        (1, "'int' object is not an instance of 'bool'"),
        (0, "'int' object is not an instance of 'bool'"),
        (None, "'None' is not an instance of 'bool'"),
        (1.0, "'float' object is not an instance of 'bool'"),
        ("on", "'str' object is not an instance of 'bool'"),
    ],
)
def test_torque_enable_refuses_anything_but_a_boolean_and_sends_nothing(rig, value, refusal):
    bus, controller, servos = rig
    with pytest.raises(TypeError) as single:
        controller.write_torque_enable(1, value)
    with pytest.raises(TypeError) as many:
        controller.sync_write_torque_enable([1, 2], [True, value])

    assert str(single.value) == f"argument 'value': {refusal}"
    assert str(many.value) == refusal  # list elements carry no argument name
    assert_nothing_sent(bus)


def test_torque_enable_sync_write_refuses_a_tuple_of_values(rig):
    bus, controller, servos = rig
    with pytest.raises(TypeError) as raised:
        controller.sync_write_torque_enable([1, 2], (True, False))
    assert str(raised.value) == "argument 'values': 'tuple' object is not an instance of 'list'"
    assert_nothing_sent(bus)


def test_raw_torque_enable_moves_any_byte(rig):
    bus, controller, servos = rig
    controller.write_raw_torque_enable(1, 2)
    controller.write_raw_torque_enable(2, True)
    controller.sync_write_raw_torque_enable([3], [255])
    wire(bus, 3)
    assert [servos[i].get(64, 1) for i in (1, 2, 3)] == [b"\x02", b"\x01", b"\xff"]
    assert controller.read_torque_enable(3) == [True]

    bus.clear()
    for value in (256, -1):
        with pytest.raises(OverflowError, match=OUT_OF_RANGE):
            controller.write_raw_torque_enable(1, value)
        with pytest.raises(OverflowError, match=OUT_OF_RANGE):
            controller.sync_write_raw_torque_enable([1, 2], [1, value])
    assert_nothing_sent(bus)


# --- integer limits ----------------------------------------------------------------


@pytest.mark.parametrize(
    "method, addr, value, data",
    [
        ("write_goal_current", 102, -32768, "00 80"),
        ("write_goal_current", 102, 32767, "FF 7F"),
        ("write_goal_pwm", 100, 0, "00 00"),
        ("write_goal_pwm", 100, 65535, "FF FF"),
        ("write_goal_velocity", 104, -2147483648, "00 00 00 80"),
        ("write_goal_velocity", 104, 2147483647, "FF FF FF 7F"),
        ("write_profile_velocity", 112, 0, "00 00 00 00"),
        ("write_profile_acceleration", 108, 4294967295, "FF FF FF FF"),
        ("write_position_p_gain", 84, 0, "00 00"),
        ("write_position_p_gain", 84, 65535, "FF FF"),
        ("write_indirect_address_3", 172, 65535, "FF FF"),
        ("write_led", 65, 255, "FF"),
        ("write_led", 65, True, "01"),
        ("write_indirect_data_2", 225, 0, "00"),
    ],
)
def test_write_accepts_the_bounds_of_the_register_type(rig, method, addr, value, data):
    bus, controller, servos = rig
    servos[1].set(addr, bytes([0x5A]) * len(h(data)))
    getattr(controller, method)(1, value)
    wire(bus)
    assert servos[1].get(addr, len(h(data))) == h(data)
    assert getattr(controller, method.replace("write_", "read_"))(1) == [int(value)]


@pytest.mark.parametrize(
    "method, value, message",
    [
        ("goal_current", 32768, OUT_OF_RANGE),
        ("goal_current", -32769, OUT_OF_RANGE),
        ("goal_pwm", 65536, OUT_OF_RANGE),
        ("goal_pwm", -1, OUT_OF_RANGE),
        ("goal_velocity", 2147483648, None),
        ("goal_velocity", -2147483649, None),
        ("profile_acceleration", 4294967296, OUT_OF_RANGE),
        ("profile_velocity", -1, None),
        ("position_p_gain", 65536, OUT_OF_RANGE),
        ("position_p_gain", -1, OUT_OF_RANGE),
        ("bus_watchdog", 256, OUT_OF_RANGE),
        ("bus_watchdog", -1, OUT_OF_RANGE),
        ("indirect_address_1", 65536, OUT_OF_RANGE),
        ("indirect_data_6", 256, OUT_OF_RANGE),
    ],
)
def test_write_refuses_a_value_outside_the_register_type_and_sends_nothing(rig, method, value, message):
    bus, controller, servos = rig
    with pytest.raises(OverflowError, match=message):
        getattr(controller, f"write_{method}")(1, value)
    # One bad element spoils the whole sync write, the servo before it included.
    with pytest.raises(OverflowError, match=message):
        getattr(controller, f"sync_write_{method}")([1, 2], [0, value])
    assert_nothing_sent(bus)

    getattr(controller, f"write_{method}")(1, 1)
    assert wire(bus) != []


def test_write_checks_the_id_before_the_value(rig):
    bus, controller, servos = rig
    with pytest.raises(OverflowError):
        controller.write_goal_current(300, "not a number")
    with pytest.raises(OverflowError):
        controller.sync_write_position_d_gain([1, 256], [10, "x"])
    assert_nothing_sent(bus)


# --- sync write list lengths ----------------------------------------------------------


@pytest.mark.parametrize(
    "method, ids, values",
    [
        ("sync_write_goal_position", [1, 2, 3], [0.0]),
        ("sync_write_goal_position", [1], [0.0, 1.0]),
        ("sync_write_goal_position", [], [0.0]),
        ("sync_write_raw_goal_position", [1], []),
        ("sync_write_torque_enable", [1, 2, 3], [True, False]),
        ("sync_write_torque_enable", [1], [True, False]),
        ("sync_write_goal_current", [1, 2], [5]),
    ],
)
def test_sync_write_refuses_lists_of_different_lengths_and_sends_nothing(rig, method, ids, values):
    bus, controller, servos = rig
    with pytest.raises(ValueError):
        getattr(controller, method)(ids, values)
    assert_nothing_sent(bus)


@pytest.mark.parametrize(
    "method",
    ["sync_write_goal_position", "sync_write_raw_goal_position", "sync_write_torque_enable", "sync_write_led"],
)
def test_sync_write_of_no_ids_and_no_values_sends_nothing(rig, method):
    bus, controller, servos = rig
    assert getattr(controller, method)([], []) is None
    assert_nothing_sent(bus)


# --- replies of the wrong width ----------------------------------------------------------


@pytest.mark.parametrize(
    "method, addr, memory, reply, width, value",
    [
        ("read_goal_position", 116, "00 08 00 00", "00 08", 4, 0.0),
        ("read_raw_present_position", 132, "00 08 00 00", "00 08 00 00 00", 4, 2048),
        ("read_torque_enable", 64, "01", "01 01", 1, True),
        ("read_raw_torque_enable", 64, "02", "", 1, 2),
        ("read_goal_current", 102, "FF FF", "FF FF FF FF", 2, -1),
        ("read_goal_velocity", 104, "38 FF FF FF", "38 FF", 4, -200),
        ("read_status_return_level", 68, "02", "02 00", 1, 2),
        ("read_present_temperature", 146, "28", "", 1, 40),
        ("read_indirect_address_1", 168, "34 12", "34", 2, 4660),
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
    "method, addr, memory, bad_reply, message, expected",
    [
        ("sync_read_present_position", 132, "00 08 00 00", "00 08",
         "Unexpected reply length: expected 4 bytes, got 2", [-3.141592653589793, 0.0, -3.141592653589793]),
        ("sync_read_torque_enable", 64, "05", "01 00",
         "Unexpected reply length: expected 1 bytes, got 2", [False, True, False]),
        ("sync_read_present_current", 126, "FF FF", "FF",
         "Unexpected reply length: expected 2 bytes, got 1", [0, -1, 0]),
    ],
)
def test_sync_read_reply_of_the_wrong_width_raises_and_the_controller_recovers(
        rig, method, addr, memory, bad_reply, message, expected):
    bus, controller, servos = rig
    servos[2].set(addr, h(memory))
    bus.script(2, Params(h(bad_reply)))

    with pytest.raises(RuntimeError) as raised:
        getattr(controller, method)([1, 2, 3])
    assert str(raised.value) == message
    assert getattr(controller, method)([1, 2, 3]) == expected
