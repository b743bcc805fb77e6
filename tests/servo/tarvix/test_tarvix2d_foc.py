"""Tarvix2dFocPyController (Tarvix 2d FOC board, Protocol 1.0) on a fake bus.

Every register is sent as stored: u8/u16 scalars, binary32 floats, opaque Pid
objects of the class's own Pid type, and read-only IMU x/y/z vectors. Packets are
checked byte for byte, against hex dumps worked out by hand or against the fake
bus's own packet builder for the table-driven cases.
"""

import math
import struct
import types

import pytest

import motorbus
from fakebus import (
    REPLY_TIMEOUT,
    READ,
    SYNC_READ,
    SYNC_WRITE,
    WRITE,
    ErrorByte,
    FakeBus,
    Params,
    Raw,
    WrongId,
    instruction_packet,
)

Controller = motorbus.Tarvix2dFocPyController
BROADCAST = 0xFE
h = bytes.fromhex
ns = types.SimpleNamespace

# name, address, raw type, access
REGISTERS = [
    ("model_number", 0, "u16", "R"),
    ("firmware_version", 6, "u8", "R"),
    ("id", 7, "u8", "RW"),
    ("system_check", 8, "u8", "W"),
    ("voltage_limit", 10, "f32", "RW"),
    ("intensity_limit", 14, "f32", "RW"),
    ("velocity_pid", 18, "pid", "RW"),
    ("velocity_p_gain", 18, "f32", "RW"),
    ("velocity_i_gain", 22, "f32", "RW"),
    ("velocity_d_gain", 26, "f32", "RW"),
    ("velocity_out_ramp", 30, "f32", "RW"),
    ("velocity_low_pass_filter", 34, "f32", "RW"),
    ("angle_pid", 38, "pid", "RW"),
    ("angle_p_gain", 38, "f32", "RW"),
    ("angle_i_gain", 42, "f32", "RW"),
    ("angle_d_gain", 46, "f32", "RW"),
    ("angle_velocity_limit", 50, "f32", "RW"),
    ("temperature_limit", 54, "f32", "RW"),
    ("torque_enable", 58, "u8", "RW"),
    ("ring_sensor_goal_position", 59, "f32", "RW"),
    ("center_sensor_goal_position", 63, "f32", "RW"),
    ("sensor_ring_present_position", 67, "f32", "R"),
    ("sensor_center_present_position", 71, "f32", "R"),
    ("motor_a_goal_position", 75, "f32", "RW"),
    ("motor_b_goal_position", 79, "f32", "RW"),
    ("motor_a_present_position", 83, "f32", "R"),
    ("motor_b_present_position", 87, "f32", "R"),
    ("motor_a_present_velocity", 91, "f32", "R"),
    ("motor_b_present_velocity", 95, "f32", "R"),
    ("motor_a_present_load", 99, "f32", "R"),
    ("motor_b_present_load", 103, "f32", "R"),
    ("motor_a_present_temperature", 107, "f32", "R"),
    ("motor_b_present_temperature", 111, "f32", "R"),
    ("imu_acc", 119, "xyz", "R"),
    ("imu_acc_x", 119, "f32", "R"),
    ("imu_acc_y", 123, "f32", "R"),
    ("imu_acc_z", 127, "f32", "R"),
    ("imu_gyro", 131, "xyz", "R"),
    ("imu_gyro_x", 131, "f32", "R"),
    ("imu_gyro_y", 135, "f32", "R"),
    ("imu_gyro_z", 139, "f32", "R"),
    ("imu_temperature", 143, "f32", "R"),
    ("motor_a_current_phase_u", 143, "f32", "R"),
    ("motor_a_current_phase_v", 147, "f32", "R"),
    ("motor_a_current_phase_w", 151, "f32", "R"),
    ("motor_a_dc_current", 155, "f32", "R"),
    ("debug_float_1", 159, "f32", "RW"),
    ("motors_drivers_states", 159, "u8", "R"),
    ("debug_float_2", 163, "f32", "RW"),
    ("debug_float_3", 167, "f32", "RW"),
]
WIDTH = {"u8": 1, "u16": 2, "f32": 4, "pid": 12, "xyz": 12}
TYPE_NAME = {"u8": "u8", "u16": "u16", "f32": "f32", "pid": "Pid"}

# Register images whose bytes differ, so a wrong width, address or byte order shows.
# The f32 images are -3.14, 11.1 and 0.1 in binary32.
SAMPLE = {"u8": h("A7"), "u16": h("EF BE"), "f32": h("C3 F5 48 C0"),
          "pid": h("C3 F5 48 C0 9A 99 31 41 CD CC CC 3D")}
OTHER_SAMPLE = {"u8": h("3C"), "u16": h("34 12"), "f32": h("9A 99 31 41"),
                "pid": h("CD CC CC 3D C3 F5 48 C0 9A 99 31 41")}
SAMPLE["xyz"], OTHER_SAMPLE["xyz"] = SAMPLE["pid"], OTHER_SAMPLE["pid"]

COMMON_METHODS = {"ping", "reboot", "factory_reset", "read_raw_data", "write_raw_data",
                  "sync_read_raw_data", "sync_write_raw_data"}
OUT_OF_RANGE = r"^out of range integral type conversion attempted$"


def registers(*, access, kinds):
    return [pytest.param(*register, id=register[0]) for register in REGISTERS
            if access in register[3] and register[2] in kinds]


READABLE = registers(access="R", kinds=("u8", "u16", "f32", "xyz"))
WRITABLE = registers(access="W", kinds=("u8", "f32"))


def f32(data):
    return struct.unpack("<f", data)[0]


def decode(kind, data):
    """What a read returns for a register image."""
    if kind in ("u8", "u16"):
        return int.from_bytes(data, "little")
    if kind == "f32":
        return f32(data)
    return {"x": f32(data[0:4]), "y": f32(data[4:8]), "z": f32(data[8:12])}


def wire(bus, count=1):
    """The instruction packets of the calls just made, once the bus has gone quiet."""
    bus.wait_for_packets(count)
    bus.wait_quiet()
    return list(bus.packets)


def assert_nothing_sent(bus):
    bus.wait_quiet()
    assert bus.packets == []


def pid_from(controller, servo, data, register="velocity_pid"):
    """A Pid object holding `data`, read through `controller` from `servo`."""
    servo.set({"velocity_pid": 18, "angle_pid": 38}[register], data)
    (pid,) = getattr(controller, f"read_{register}")(servo.id)
    return pid


def foreign_pid(cls):
    """A Pid made by another Tarvix class, read on a bus of its own."""
    with FakeBus("v1") as bus:
        bus.add_servo(1)
        controller = cls(bus.path, 1_000_000, REPLY_TIMEOUT)
        if hasattr(controller, "read_angle_pid"):
            (pid,) = controller.read_angle_pid(1)
        else:
            # Brizel PID registers hold one Pid per motor.
            (per_motor,) = controller.read_flux_pid(1)
            pid = next(iter(per_motor.values()))
        del controller
    return pid


def conversion_error(value):
    """The interpreter's own error for turning `value` into a C double."""
    try:
        math.copysign(value, 1.0)
    except Exception as error:  # noqa: BLE001 - the error is the point
        return error
    raise AssertionError(f"{value!r} converts to a float")


@pytest.fixture
def rig(bus_v1):
    servos = {servo_id: bus_v1.add_servo(servo_id) for servo_id in (1, 2, 3)}
    controller = Controller(bus_v1.path, 1_000_000, REPLY_TIMEOUT)
    yield bus_v1, controller, servos
    del controller


# --- class and method table ----------------------------------------------------------


def test_class_is_a_builtin_type_with_the_constructor_signature():
    assert Controller.__module__ == "builtins"
    assert Controller.__text_signature__ == "(serial_port, baudrate, timeout)"


def test_public_methods_are_the_register_forms_and_the_common_methods():
    expected = set(COMMON_METHODS)
    for name, _, _, access in REGISTERS:
        verbs = (["read", "sync_read"] if "R" in access else []) + (["write", "sync_write"] if "W" in access else [])
        expected |= {f"{verb}_{name}" for verb in verbs}
    assert {name for name in dir(Controller) if not name.startswith("_")} == expected


@pytest.mark.parametrize("name, addr, kind, access", [pytest.param(*r, id=r[0]) for r in REGISTERS])
def test_register_methods_carry_their_signatures_and_docstrings(name, addr, kind, access):
    forms = {}
    if "R" in access:
        # Unconverted reads carry the signature only.
        forms[f"read_{name}"] = ("($self, id)", None)
        forms[f"sync_read_{name}"] = ("($self, ids)", None)
    if "W" in access:
        line = f"register *$name* (addr: $addr, type: {TYPE_NAME[kind]})"
        forms[f"write_{name}"] = ("($self, id, value)", f"Write {line}")
        forms[f"sync_write_{name}"] = ("($self, ids, values)", f"Sync write {line}")

    for method_name, (signature, doc) in forms.items():
        method = getattr(Controller, method_name)
        assert (method.__text_signature__, method.__doc__) == (signature, doc), method_name


def test_a_method_refuses_a_controller_of_another_tarvix_class(bus_v1):
    bus_v1.add_servo(1)
    controller = motorbus.Tarvix3dFocPyController(bus_v1.path, 1_000_000, REPLY_TIMEOUT)
    with pytest.raises(TypeError):
        Controller.read_id(controller, 1)
    with pytest.raises(TypeError):
        Controller.write_voltage_limit(controller, 1, 1.0)
    assert_nothing_sent(bus_v1)


# --- every register, by table ---------------------------------------------------------


@pytest.mark.parametrize("name, addr, kind, access", READABLE)
def test_read_fetches_the_register_width_at_its_address(rig, name, addr, kind, access):
    bus, controller, servos = rig
    servos[2].set(0, bytes([0x11]) * 256)
    servos[2].set(addr, SAMPLE[kind])

    result = getattr(controller, f"read_{name}")(2)

    expected = decode(kind, SAMPLE[kind])
    assert result == [expected]
    assert type(result[0]) is type(expected)
    assert wire(bus) == [instruction_packet("v1", 2, READ, bytes([addr, WIDTH[kind]]))]


@pytest.mark.parametrize("name, addr, kind, access", READABLE)
def test_sync_read_returns_one_value_per_id_in_the_order_given(rig, name, addr, kind, access):
    bus, controller, servos = rig
    servos[1].set(addr, SAMPLE[kind])
    servos[3].set(addr, OTHER_SAMPLE[kind])

    result = getattr(controller, f"sync_read_{name}")([3, 1])

    assert result == [decode(kind, OTHER_SAMPLE[kind]), decode(kind, SAMPLE[kind])]
    assert wire(bus) == [instruction_packet("v1", BROADCAST, SYNC_READ, bytes([addr, WIDTH[kind], 3, 1]))]


@pytest.mark.parametrize("name, addr, kind, access", WRITABLE)
def test_write_stores_the_value_at_the_register_address_only(rig, name, addr, kind, access):
    bus, controller, servos = rig
    before = bytes([0x11]) * 256
    servos[2].set(0, before)

    assert getattr(controller, f"write_{name}")(2, decode(kind, SAMPLE[kind])) is None

    data = SAMPLE[kind]
    assert wire(bus) == [instruction_packet("v1", 2, WRITE, bytes([addr]) + data)]
    assert bytes(servos[2].memory) == before[:addr] + data + before[addr + len(data):]


@pytest.mark.parametrize("name, addr, kind, access", WRITABLE)
def test_sync_write_stores_each_value_in_its_servo(rig, name, addr, kind, access):
    bus, controller, servos = rig
    before = bytes([0x11]) * 256
    for servo in servos.values():
        servo.set(0, before)

    values = [decode(kind, SAMPLE[kind]), decode(kind, OTHER_SAMPLE[kind])]
    assert getattr(controller, f"sync_write_{name}")([3, 1], values) is None

    entries = bytes([3]) + SAMPLE[kind] + bytes([1]) + OTHER_SAMPLE[kind]
    assert wire(bus) == [instruction_packet("v1", BROADCAST, SYNC_WRITE, bytes([addr, WIDTH[kind]]) + entries)]
    assert servos[3].get(addr, WIDTH[kind]) == SAMPLE[kind]
    assert servos[1].get(addr, WIDTH[kind]) == OTHER_SAMPLE[kind]
    assert bytes(servos[2].memory) == before


# --- packets worked out by hand -------------------------------------------------------


@pytest.mark.parametrize(
    "call, replies, packet, expected",
    [
        (lambda c: c.read_voltage_limit(3), [(3, "FF FF 03 06 00 00 00 80 3F 37")], "FF FF 03 04 02 0A 04 E8", [1.0]),
        (lambda c: c.read_model_number(1), [(1, "FF FF 01 04 00 2C 01 CD")], "FF FF 01 04 02 00 02 F6", [300]),
        (lambda c: c.read_torque_enable(1), [(1, "FF FF 01 03 00 01 FA")], "FF FF 01 04 02 3A 01 BD", [1]),
        # Error bits in a reply are not reported.
        (lambda c: c.read_voltage_limit(1), [(1, "FF FF 01 06 20 00 00 40 41 57")], "FF FF 01 04 02 0A 04 EA", [12.0]),
        (lambda c: c.read_imu_gyro(1), [(1, "FF FF 01 0E 00 00 00 80 3F 00 00 00 C0 00 00 00 00 71")],
         "FF FF 01 04 02 83 0C 69", [{"x": 1.0, "y": -2.0, "z": 0.0}]),
        (lambda c: c.read_imu_acc(1), [], "FF FF 01 04 02 77 0C 75", [{"x": 0.0, "y": 0.0, "z": 0.0}]),
        (lambda c: c.read_motors_drivers_states(1), [], "FF FF 01 04 02 9F 01 58", [0]),
        (lambda c: c.read_debug_float_1(1), [], "FF FF 01 04 02 9F 04 55", [0.0]),
        (lambda c: c.sync_read_voltage_limit([1, 2]),
         [(1, "FF FF 01 06 00 00 00 40 41 77"), (2, "FF FF 02 06 00 00 00 C4 41 F2")],
         "FF FF FE 06 82 0A 04 01 02 68", [12.0, 24.5]),
        (lambda c: c.sync_read_model_number([1]), [(1, "FF FF 01 04 00 2C 01 CD")],
         "FF FF FE 05 82 00 02 01 77", [300]),
        (lambda c: c.sync_read_voltage_limit([]), [], "FF FF FE 04 82 0A 04 6D", []),
        (lambda c: c.sync_read_torque_enable([3, 3]), [(3, "FF FF 03 03 00 01 F8")] * 2,
         "FF FF FE 06 82 3A 01 03 03 38", [1, 1]),
        (lambda c: c.sync_read_motors_drivers_states([1]), [], "FF FF FE 05 82 9F 01 01 D9", [0]),
        (lambda c: c.sync_read_debug_float_1([1]), [], "FF FF FE 05 82 9F 04 01 D6", [0.0]),
        (lambda c: c.write_voltage_limit(1, 12.5), [], "FF FF 01 07 03 0A 00 00 48 41 61", None),
        (lambda c: c.write_torque_enable(1, True), [], "FF FF 01 04 03 3A 01 BC", None),
        (lambda c: c.write_torque_enable(1, 1), [], "FF FF 01 04 03 3A 01 BC", None),
        (lambda c: c.write_system_check(1, 0), [], "FF FF 01 04 03 08 00 EF", None),
        (lambda c: c.write_id(1, 5), [], "FF FF 01 04 03 07 05 EB", None),
        (lambda c: c.write_motor_a_goal_position(1, 3), [], "FF FF 01 07 03 4B 00 00 40 40 29", None),
        (lambda c: c.write_debug_float_1(2, 0.1), [], "FF FF 02 07 03 9F CD CC CC 3D B2", None),
        (lambda c: c.sync_write_voltage_limit([1, 2], [12.0, 11.5]), [],
         "FF FF FE 0E 83 0A 04 01 00 00 40 41 02 00 00 38 41 65", None),
        (lambda c: c.sync_write_torque_enable([1, 2], [1, 0]), [], "FF FF FE 08 83 3A 01 01 01 02 00 37", None),
        (lambda c: c.sync_write_debug_float_1([3], [1.0]), [], "FF FF FE 09 83 9F 04 03 00 00 80 3F 10", None),
    ],
    ids=["read-voltage-limit", "read-model-number", "read-torque-enable", "read-ignores-error-bits",
         "read-imu-gyro", "read-imu-acc", "read-drivers-states", "read-debug-float-1", "sync-read-voltage-limit",
         "sync-read-model-number", "sync-read-no-ids", "sync-read-repeated-id", "sync-read-drivers-states",
         "sync-read-debug-float-1", "write-voltage-limit", "write-torque-true", "write-torque-1",
         "write-system-check", "write-id", "write-int-as-float", "write-debug-float-1", "sync-write-voltage-limit",
         "sync-write-torque-enable", "sync-write-debug-float-1"],
)
def test_call_sends_the_exact_instruction_and_decodes_the_exact_reply(rig, call, replies, packet, expected):
    bus, controller, servos = rig
    for servo_id, reply in replies:
        bus.script(servo_id, Raw(h(reply)))

    assert call(controller) == expected
    assert wire(bus) == [h(packet)]


def test_write_id_checks_the_status_against_the_id_it_was_sent_to(rig):
    bus, controller, servos = rig
    bus.script(1, WrongId(5))
    with pytest.raises(RuntimeError, match=r"^Parsing error$"):
        controller.write_id(1, 5)
    assert wire(bus) == [h("FF FF 01 04 03 07 05 EB")]


def test_write_returns_none_when_the_reply_flags_an_error(rig):
    bus, controller, servos = rig
    bus.script(1, ErrorByte(0x20))
    assert controller.write_voltage_limit(1, 1.0) is None
    assert servos[1].get(10, 4) == h("00 00 80 3F")


# --- registers that overlap ------------------------------------------------------------


def test_registers_sharing_an_address_send_the_same_request(rig):
    bus, controller, servos = rig
    servos[1].set(143, h("C3 F5 48 C0"))
    assert controller.read_imu_temperature(1) == controller.read_motor_a_current_phase_u(1) == [f32(SAMPLE["f32"])]
    assert controller.sync_read_imu_temperature([1, 2]) == controller.sync_read_motor_a_current_phase_u([1, 2])
    packets = wire(bus, 4)
    assert packets[0] == packets[1] == h("FF FF 01 04 02 8F 04 65")
    assert packets[2] == packets[3] == h("FF FF FE 06 82 8F 04 01 02 E3")


def test_drivers_states_is_the_first_byte_of_debug_float_1(rig):
    bus, controller, servos = rig
    controller.write_debug_float_1(1, 0.1)
    assert controller.read_motors_drivers_states(1) == [0xCD]


@pytest.mark.parametrize("vector", ["imu_acc", "imu_gyro"])
def test_imu_vector_reads_the_same_floats_as_its_three_axis_registers(rig, vector):
    bus, controller, servos = rig
    addr = {"imu_acc": 119, "imu_gyro": 131}[vector]
    servos[2].set(addr, SAMPLE["xyz"])

    (value,) = getattr(controller, f"read_{vector}")(2)

    assert list(value) == ["x", "y", "z"]
    assert value == {axis: getattr(controller, f"read_{vector}_{axis}")(2)[0] for axis in "xyz"}


@pytest.mark.parametrize("group, addr", [("velocity", 18), ("angle", 38)])
def test_pid_register_holds_its_three_gain_registers(rig, group, addr):
    bus, controller, servos = rig
    for gain, value in zip("pid", (1.0, -2.0, 0.5)):
        getattr(controller, f"write_{group}_{gain}_gain")(1, value)

    (pid,) = getattr(controller, f"read_{group}_pid")(1)
    other = "angle" if group == "velocity" else "velocity"
    getattr(controller, f"write_{other}_pid")(2, pid)

    assert [getattr(controller, f"read_{other}_{gain}_gain")(2) for gain in "pid"] == [[1.0], [-2.0], [0.5]]


# --- replies of the wrong width ---------------------------------------------------------


WRONG_WIDTHS = [
    pytest.param("id", 1, "01 01", id="u8-long"),
    pytest.param("model_number", 2, "34", id="u16-short"),
    pytest.param("voltage_limit", 4, "00 00", id="f32-2"),
    pytest.param("voltage_limit", 4, "00 00 80 3F 00", id="f32-5"),
    pytest.param("angle_d_gain", 4, "", id="f32-empty"),
    pytest.param("angle_pid", 12, "00" * 13, id="pid-13"),
    pytest.param("velocity_pid", 12, "00" * 11, id="pid-11"),
    pytest.param("imu_acc", 12, "00 00 80 3F", id="xyz-4"),
]


@pytest.mark.parametrize("name, width, reply", WRONG_WIDTHS)
def test_read_with_a_reply_of_the_wrong_width_raises_and_the_next_read_works(rig, name, width, reply):
    bus, controller, servos = rig
    bus.script(1, Params(h(reply)))

    with pytest.raises(RuntimeError) as raised:
        getattr(controller, f"read_{name}")(1)
    assert str(raised.value) == f"Unexpected reply length: expected {width} bytes, got {len(h(reply))}"
    assert len(getattr(controller, f"read_{name}")(1)) == 1


@pytest.mark.parametrize("name, width, reply", WRONG_WIDTHS)
def test_sync_read_with_a_reply_of_the_wrong_width_raises_and_the_next_one_works(rig, name, width, reply):
    bus, controller, servos = rig
    bus.script(2, Params(h(reply)))

    with pytest.raises(RuntimeError) as raised:
        getattr(controller, f"sync_read_{name}")([1, 2, 3])
    assert str(raised.value) == f"Unexpected reply length: expected {width} bytes, got {len(h(reply))}"
    assert len(getattr(controller, f"sync_read_{name}")([1, 2, 3])) == 3


# --- f32 scalars ---------------------------------------------------------------------


class Real(float):
    pass


class Floaty:
    def __float__(self):
        return 2.5


class Indexy:
    def __index__(self):
        return 7


# value, binary32 image: rounded to nearest even, never clamped, never refused
F32_ENCODINGS = [
    pytest.param(12.5, "00 00 48 41", id="12.5"),
    pytest.param(-1.0, "00 00 80 BF", id="-1"),
    pytest.param(0.1, "CD CC CC 3D", id="0.1-rounded"),
    pytest.param(16777217, "00 00 80 4B", id="int-2**24+1-ties-to-even"),
    pytest.param(3, "00 00 40 40", id="int"),
    pytest.param(True, "00 00 80 3F", id="bool"),
    pytest.param(Real(-3.14), "C3 F5 48 C0", id="float-subclass"),
    pytest.param(Floaty(), "00 00 20 40", id="__float__"),
    pytest.param(Indexy(), "00 00 E0 40", id="__index__"),
    pytest.param(-0.0, "00 00 00 80", id="negative-zero"),
    pytest.param(1e-46, "00 00 00 00", id="underflow-to-zero"),
    pytest.param(1.401298464324817e-45, "01 00 00 00", id="smallest-subnormal"),
    pytest.param(2.0**128 - 2.0**104, "FF FF 7F 7F", id="largest-finite"),
    pytest.param(2.0**128 - 2.0**103, "00 00 80 7F", id="halfway-overflows-to-inf"),
    pytest.param(1e39, "00 00 80 7F", id="1e39-inf"),
    pytest.param(-1e39, "00 00 80 FF", id="-1e39-minus-inf"),
    pytest.param(math.inf, "00 00 80 7F", id="inf"),
    pytest.param(-math.inf, "00 00 80 FF", id="minus-inf"),
    pytest.param(math.nan, "00 00 C0 7F", id="nan"),
    pytest.param(-math.nan, "00 00 C0 FF", id="negative-nan"),
]


@pytest.mark.parametrize("value, image", F32_ENCODINGS)
def test_f32_write_sends_the_binary32_rounding_of_any_float_without_refusing_it(rig, value, image):
    bus, controller, servos = rig
    assert controller.write_motor_b_goal_position(1, value) is None
    assert wire(bus) == [instruction_packet("v1", 1, WRITE, bytes([79]) + h(image))]
    assert servos[1].get(79, 4) == h(image)


def test_f32_sync_write_sends_the_binary32_rounding_of_every_value(rig):
    bus, controller, servos = rig
    values = [case.values[0] for case in F32_ENCODINGS]
    images = [h(case.values[1]) for case in F32_ENCODINGS]
    ids = [1 + i % 3 for i in range(len(values))]

    assert controller.sync_write_voltage_limit(ids, values) is None

    entries = b"".join(bytes([servo_id]) + image for servo_id, image in zip(ids, images))
    assert wire(bus) == [instruction_packet("v1", BROADCAST, SYNC_WRITE, bytes([10, 4]) + entries)]


@pytest.mark.parametrize(
    "image, expected",
    [
        ("CD CC CC 3D", 0.10000000149011612),
        ("C3 F5 48 C0", -3.140000104904175),
        ("01 00 00 00", 1.401298464324817e-45),
        ("FF FF 7F 7F", 3.4028234663852886e38),
        ("00 00 80 7F", math.inf),
        ("00 00 80 FF", -math.inf),
    ],
)
def test_f32_read_widens_the_image_exactly(rig, image, expected):
    bus, controller, servos = rig
    servos[1].set(83, h(image))
    assert controller.read_motor_a_present_position(1) == [expected]


def test_f32_read_keeps_the_sign_of_zero_and_returns_nan_without_error(rig):
    bus, controller, servos = rig
    servos[1].set(10, h("00 00 00 80"))
    servos[2].set(10, h("00 00 C0 7F"))
    zero, nan = controller.sync_read_voltage_limit([1, 2])
    assert zero == 0.0 and math.copysign(1.0, zero) == -1.0
    assert math.isnan(nan)


def test_f32_write_then_read_gives_the_binary32_value(rig):
    bus, controller, servos = rig
    controller.write_debug_float_2(2, 0.1)
    assert controller.read_debug_float_2(2) == [0.10000000149011612]


@pytest.mark.parametrize("value", ["1.0", None, b"\x00", [1.0]], ids=["str", "none", "bytes", "list"])
def test_f32_write_refuses_a_value_that_is_not_a_number_and_sends_nothing(rig, value):
    bus, controller, servos = rig
    with pytest.raises(TypeError) as raised:
        controller.write_voltage_limit(1, value)
    assert str(raised.value) == f"argument 'value': {conversion_error(value)}"
    assert raised.value.__cause__ is None

    with pytest.raises(TypeError) as raised:
        controller.sync_write_voltage_limit([1, 2], [0.5, value])
    assert str(raised.value) == str(conversion_error(value))
    assert_nothing_sent(bus)


def test_f32_write_refuses_an_int_too_large_for_a_double_and_sends_nothing(rig):
    bus, controller, servos = rig
    with pytest.raises(OverflowError, match=r"^int too large to convert to float$"):
        controller.write_voltage_limit(1, 10**400)
    with pytest.raises(OverflowError, match=r"^int too large to convert to float$"):
        controller.sync_write_voltage_limit([1], [10**400])
    assert_nothing_sent(bus)


# --- u8 scalars ----------------------------------------------------------------------


def test_torque_enable_is_a_plain_byte_not_a_bool(rig):
    bus, controller, servos = rig
    for value, stored in [(True, 1), (1, 1), (2, 2), (255, 255), (False, 0)]:
        controller.write_torque_enable(1, value)
        assert servos[1].get(58, 1) == bytes([stored])
        assert controller.read_torque_enable(1) == [stored]
    servos[2].set(58, b"\x02")
    assert controller.sync_read_torque_enable([2]) == [2]
    assert type(controller.read_torque_enable(2)[0]) is int


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda c: c.write_id(1, 256), OverflowError, OUT_OF_RANGE),
        (lambda c: c.write_id(1, -1), OverflowError, OUT_OF_RANGE),
        (lambda c: c.write_system_check(1, 300), OverflowError, OUT_OF_RANGE),
        (lambda c: c.write_id(1, 1.0), TypeError, r"^argument 'value': "),
        (lambda c: c.sync_write_torque_enable([1, 2], [1, 256]), OverflowError, OUT_OF_RANGE),
        (lambda c: c.sync_write_system_check([1], [1.0]), TypeError, None),
        # The id is converted before the value is looked at.
        (lambda c: c.write_voltage_limit(256, "x"), OverflowError, OUT_OF_RANGE),
        (lambda c: c.sync_write_voltage_limit((1,), (1.0,)), TypeError, r"^argument 'ids'"),
        (lambda c: c.sync_write_voltage_limit([300], (1.0,)), TypeError, r"^argument 'values'"),
    ],
    ids=["id-256", "id-minus-1", "system-check-300", "id-float", "sync-torque-256", "sync-float",
         "id-before-value", "ids-tuple", "values-tuple-before-ids-elements"],
)
def test_scalar_argument_errors_send_nothing(rig, call, error, message):
    bus, controller, servos = rig
    with pytest.raises(error, match=message):
        call(controller)
    assert_nothing_sent(bus)


# --- Pid --------------------------------------------------------------------------------


def test_pid_is_an_opaque_type_of_its_own_outside_the_module(rig):
    bus, controller, servos = rig
    (pid,) = controller.read_angle_pid(1)
    pid_type = type(pid)

    assert (pid_type.__name__, pid_type.__qualname__, pid_type.__module__) == ("Pid", "Pid", "builtins")
    assert pid_type.__doc__ == "Wrapper for PID gains."
    assert [name for name in dir(pid) if not name.startswith("_")] == []
    with pytest.raises(TypeError):
        pid_type()
    assert not hasattr(motorbus, "Pid")
    assert "Pid" not in motorbus.__all__
    assert pid_type not in vars(motorbus).values()
    assert type(foreign_pid(motorbus.Tarvix3dFocPyController)) is not pid_type


def test_each_pid_read_makes_new_objects_compared_by_identity(rig):
    bus, controller, servos = rig
    servos[1].set(18, SAMPLE["pid"])
    servos[2].set(18, SAMPLE["pid"])

    (first,) = controller.read_velocity_pid(1)
    (second,) = controller.read_velocity_pid(1)
    third, fourth = controller.sync_read_velocity_pid([1, 2])

    pids = [first, second, third, fourth]
    assert len({id(pid) for pid in pids}) == 4
    assert first != second and third != fourth
    assert len({type(pid) for pid in pids}) == 1


def test_pid_read_and_write_send_the_exact_instructions(rig):
    bus, controller, servos = rig
    pid = pid_from(controller, servos[1], h("00 00 80 3F 00 00 00 00 00 00 00 00"))
    assert controller.write_angle_pid(1, pid) is None
    assert wire(bus, 2) == [h("FF FF 01 04 02 12 0C DA"),
                            h("FF FF 01 0F 03 26 00 00 80 3F 00 00 00 00 00 00 00 00 07")]


@pytest.mark.parametrize(
    "image",
    [
        "C3 F5 48 C0 9A 99 31 41 CD CC CC 3D",
        # NaN payloads, a signalling NaN and a negative NaN survive untouched.
        "01 00 80 7F 55 55 A5 FF FF FF FF FF",
        "00 00 80 FF 00 00 80 7F 00 00 00 80",
    ],
    ids=["distinct-bytes", "nan-payloads", "inf-and-negative-zero"],
)
@pytest.mark.parametrize("source, target", [("velocity_pid", "angle_pid"), ("angle_pid", "velocity_pid")])
def test_pid_written_back_sends_the_bytes_it_was_read_from_bit_for_bit(rig, image, source, target):
    bus, controller, servos = rig
    pid = pid_from(controller, servos[1], h(image), source)
    bus.clear()

    assert getattr(controller, f"write_{target}")(2, pid) is None

    addr = {"velocity_pid": 18, "angle_pid": 38}[target]
    assert wire(bus) == [instruction_packet("v1", 2, WRITE, bytes([addr]) + h(image))]
    assert servos[2].get(addr, 12) == h(image)


def test_pid_can_be_written_many_times_to_any_servo_and_controller_of_its_class(bus_v1):
    servos = {servo_id: bus_v1.add_servo(servo_id) for servo_id in (1, 2, 3)}
    controller = Controller(bus_v1.path, 1_000_000, REPLY_TIMEOUT)
    pid = pid_from(controller, servos[1], SAMPLE["pid"])
    servos[1].set(18, bytes(12))  # the object keeps its own copy

    controller.write_velocity_pid(2, pid)
    controller.write_angle_pid(3, pid)
    del controller
    other = Controller(bus_v1.path, 1_000_000, REPLY_TIMEOUT)
    other.write_velocity_pid(1, pid)
    other.sync_write_angle_pid([1, 2], [pid, pid])
    wire(bus_v1, 5)

    assert servos[2].get(18, 12) == servos[3].get(38, 12) == servos[1].get(18, 12) == SAMPLE["pid"]
    assert servos[1].get(38, 12) == servos[2].get(38, 12) == SAMPLE["pid"]


def test_pid_sync_write_sends_each_pid_image_with_its_id(rig):
    bus, controller, servos = rig
    first = pid_from(controller, servos[1], SAMPLE["pid"])
    second = pid_from(controller, servos[1], OTHER_SAMPLE["pid"])
    bus.clear()

    assert controller.sync_write_velocity_pid([3, 2], [first, second]) is None

    entries = bytes([3]) + SAMPLE["pid"] + bytes([2]) + OTHER_SAMPLE["pid"]
    assert wire(bus) == [instruction_packet("v1", BROADCAST, SYNC_WRITE, bytes([18, 12]) + entries)]
    assert servos[3].get(18, 12) == SAMPLE["pid"]
    assert servos[2].get(18, 12) == OTHER_SAMPLE["pid"]


def test_pid_sync_read_of_no_ids_still_sends_the_instruction(rig):
    bus, controller, servos = rig
    assert controller.sync_read_angle_pid([]) == []
    assert wire(bus) == [instruction_packet("v1", BROADCAST, SYNC_READ, bytes([38, 12]))]


NOT_A_PID = [
    pytest.param(lambda: {}, "'dict' object", id="dict"),
    pytest.param(lambda: None, "'None'", id="none"),
    pytest.param(lambda: (1.0, 0.0, 0.0), "'tuple' object", id="tuple"),
    pytest.param(lambda: 1.0, "'float' object", id="float"),
    pytest.param(lambda: ns(p=1.0, i=0.0, d=0.0), "'SimpleNamespace' object", id="namespace"),
    pytest.param(lambda: foreign_pid(motorbus.Tarvix3dFocPyController), "'Pid' object", id="3d-foc-pid"),
    pytest.param(lambda: foreign_pid(motorbus.Tarvix2dBrizelPyController), "'Pid' object", id="2d-brizel-pid"),
    pytest.param(lambda: foreign_pid(motorbus.Tarvix3dBrizelPyController), "'Pid' object", id="3d-brizel-pid"),
]


@pytest.mark.parametrize("make, described", NOT_A_PID)
@pytest.mark.parametrize("register", ["velocity_pid", "angle_pid"])
def test_pid_write_refuses_anything_but_a_pid_of_its_class_and_sends_nothing(rig, make, described, register):
    bus, controller, servos = rig
    value = make()
    pid = pid_from(controller, servos[1], SAMPLE["pid"])
    bus.clear()

    with pytest.raises(TypeError) as raised:
        getattr(controller, f"write_{register}")(1, value)
    assert str(raised.value) == f"argument 'value': {described} is not an instance of 'Pid'"
    assert raised.value.__cause__ is None

    # The first bad element is reported as it is, and nothing goes out for the good one.
    with pytest.raises(TypeError) as raised:
        getattr(controller, f"sync_write_{register}")([1, 2], [pid, value])
    assert str(raised.value) == f"{described} is not an instance of 'Pid'"
    assert_nothing_sent(bus)


# --- sync write lengths and sizes ---------------------------------------------------------


def sync_values(kind, controller, servos, count):
    """`count` values for a sync write of this kind."""
    if kind == "pid":
        return [pid_from(controller, servos[1], SAMPLE["pid"])] * count
    return [decode(kind, SAMPLE[kind])] * count


SYNC_WRITES = [
    pytest.param("sync_write_voltage_limit", "f32", id="f32"),
    pytest.param("sync_write_torque_enable", "u8", id="u8"),
    pytest.param("sync_write_angle_pid", "pid", id="pid"),
]
# A value of the right shape whose conversion fails with a TypeError.
UNCONVERTIBLE = {"u8": 1.0, "f32": "1.0", "pid": {}}


@pytest.mark.parametrize("method, kind", SYNC_WRITES)
@pytest.mark.parametrize("id_count, value_count", [(2, 1), (1, 2), (2, 3), (0, 1), (1, 0)])
def test_sync_write_refuses_values_of_another_length_than_ids_and_sends_nothing(
        rig, method, kind, id_count, value_count):
    bus, controller, servos = rig
    values = sync_values(kind, controller, servos, value_count)
    bus.clear()
    with pytest.raises(ValueError):
        getattr(controller, method)([1, 2, 3][:id_count], values)
    assert_nothing_sent(bus)


@pytest.mark.parametrize("method, kind", SYNC_WRITES)
def test_sync_write_converts_a_surplus_value_before_checking_the_lengths(rig, method, kind):
    bus, controller, servos = rig
    values = sync_values(kind, controller, servos, 1) + [UNCONVERTIBLE[kind]]
    bus.clear()
    with pytest.raises(TypeError):
        getattr(controller, method)([1], values)
    assert_nothing_sent(bus)


@pytest.mark.parametrize("method, kind", SYNC_WRITES)
def test_sync_write_of_no_ids_and_no_values_sends_nothing(rig, method, kind):
    bus, controller, servos = rig
    assert getattr(controller, method)([], []) is None
    assert_nothing_sent(bus)


# Protocol 1.0 instructions carry at most 253 parameter bytes: 2 + ids * (1 + width).
@pytest.mark.parametrize(
    "method, kind, most",
    [("sync_write_debug_float_3", "f32", 50), ("sync_write_system_check", "u8", 125),
     ("sync_write_angle_pid", "pid", 19)],
    ids=["f32", "u8", "pid"],
)
def test_sync_write_fills_the_instruction_but_refuses_one_id_more(rig, method, kind, most):
    bus, controller, servos = rig
    values = sync_values(kind, controller, servos, most + 1)
    bus.clear()

    with pytest.raises(ValueError):
        getattr(controller, method)(list(range(most + 1)), values)
    assert_nothing_sent(bus)

    getattr(controller, method)(list(range(most)), values[:most])
    (packet,) = wire(bus)
    assert packet[3] == 2 + 2 + most * (1 + WIDTH[kind])


def test_sync_read_fills_the_instruction_but_refuses_one_id_more(rig):
    bus, controller, servos = rig
    with pytest.raises(ValueError):
        controller.sync_read_imu_gyro([1] * 252)
    assert_nothing_sent(bus)

    assert controller.sync_read_torque_enable([1] * 251) == [0] * 251
    assert wire(bus)[0] == instruction_packet("v1", BROADCAST, SYNC_READ, bytes([58, 1]) + bytes([1] * 251))


# --- common methods --------------------------------------------------------------------


@pytest.mark.parametrize(
    "call",
    [
        lambda c: c.factory_reset(1),
        lambda c: c.factory_reset(1, True, False),
        lambda c: c.factory_reset(1, False, True),
    ],
    ids=["defaults", "keep-id", "keep-id-and-baudrate"],
)
def test_factory_reset_keeping_anything_is_not_supported_and_sends_nothing(rig, call):
    bus, controller, servos = rig
    with pytest.raises(RuntimeError, match=r"^Operation not supported$"):
        call(controller)
    assert_nothing_sent(bus)
    assert servos[1].factory_resets == []


def test_factory_reset_keeping_nothing_sends_the_bare_instruction(rig):
    bus, controller, servos = rig
    assert controller.factory_reset(1, False, False) is None
    assert wire(bus) == [h("FF FF 01 02 06 F6")]
    assert servos[1].factory_resets == [None]


def test_ping_and_reboot_send_the_exact_instructions(rig):
    bus, controller, servos = rig
    assert controller.ping(1) is True
    assert controller.reboot(1) is True
    assert wire(bus, 2) == [h("FF FF 01 02 01 FB"), h("FF FF 01 02 08 F4")]
