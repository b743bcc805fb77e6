"""Tarvix Brizel controllers (Dynamixel Protocol 1.0) on a fake bus.

Tarvix2dBrizelPyController drives two motors (motor_a, motor_b) and
Tarvix3dBrizelPyController three (top, middle, bottom). Both share one register
layout in which most registers carry one value per motor: reads return dicts,
writes take any object with one attribute per motor. Addresses are register
numbers, so a register may be wider than the gap to the next one.

Each class has its own hidden `Pid` type: opaque gains read from a PID register
and written back unchanged, never built from Python.
"""

import math
import re
import struct
from collections import namedtuple
from dataclasses import dataclass
from types import SimpleNamespace as ns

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
    Silent,
    instruction_packet,
)
from servo_helpers import assert_nothing_sent, full_docstring, wire

BROADCAST = 0xFE
MAX_PARAMS = 253
h = bytes.fromhex

# name, register number, kind, writable. Kinds: plain "u8"/"u16" scalars; per motor
# "f32", "i16", "bool", "pid" (4 opaque bytes) and "u8s"; "full" is {"position": f32 per motor}.
COMMON_REGISTERS = [
    ("model_number", 0, "u16", False),
    ("firmware_version", 6, "u8", False),
    ("id", 7, "u8", True),
    ("velocity_limit", 10, "f32", True),
    ("velocity_limit_max", 12, "f32", True),
    ("torque_flux_limit", 14, "f32", True),
    ("torque_flux_limit_max", 16, "f32", True),
    ("uq_ud_limit", 18, "i16", True),
    ("flux_pid", 20, "pid", True),
    ("torque_pid", 24, "pid", True),
    ("velocity_pid", 28, "pid", True),
    ("position_pid", 32, "pid", True),
    ("torque_enable", 40, "bool", True),
    ("current_position", 50, "f32", False),
    ("current_velocity", 51, "f32", False),
    ("current_torque", 52, "f32", False),
    ("board_state", 80, "u8", True),
    ("axis_sensor", 90, "f32", False),
]
SCALAR_WIDTH = {"u8": 1, "u16": 2}
ELEMENT_WIDTH = {"f32": 4, "full": 4, "i16": 2, "bool": 1, "pid": 4, "u8s": 1}
TYPE_NAME = {
    "u8": "u8",
    "f32": "MotorValue::<f32>",
    "i16": "MotorValue::<i16>",
    "bool": "MotorValue::<bool>",
    "pid": "MotorValue::<Pid>",
}


@dataclass(frozen=True)
class Model:
    cls: type
    motors: tuple
    registers: tuple
    position_in_all: int
    label: str

    def width(self, kind):
        if kind in SCALAR_WIDTH:
            return SCALAR_WIDTH[kind]
        return ELEMENT_WIDTH[kind] * len(self.motors)

    def address(self, name):
        return next(addr for reg, addr, _, _ in self.registers if reg == name)


TWO = Model(
    motorbus.Tarvix2dBrizelPyController,
    ("motor_a", "motor_b"),
    tuple(COMMON_REGISTERS + [("full_state", 100, "full", False)]),
    9,
    "2d",
)
THREE = Model(
    motorbus.Tarvix3dBrizelPyController,
    ("top", "middle", "bottom"),
    tuple(COMMON_REGISTERS + [("index_sensor", 99, "u8s", False), ("full_state", 100, "full", False)]),
    11,
    "3d",
)
MODELS = [TWO, THREE]

# One value per motor (cut to the motor count); every byte of a sample differs
# from its neighbours', so a swapped or misplaced field shows.
SAMPLE = {
    "u8": (0xA7,),
    "u16": (0xBEEF,),
    "f32": (1.5, -2.25, 1024.125),
    "full": (-0.75, 3.5, 65536.5),
    "i16": (-2, 300, -32768),
    "bool": (True, False, True),
    "u8s": (0x7F, 0xFF, 0x01),
    "pid": (h("11 22 33 44"), h("55 66 77 88"), h("99 AA BB CC")),
}
OTHER_SAMPLE = {
    "u8": (0x3C,),
    "u16": (0x1234,),
    "full": (8.0, -0.125, 2.0),
    "u8s": (0x00, 0x80, 0xFE),
    "f32": (-0.5, 8.0, 0.0),
    "i16": (32767, -1, 7),
    "bool": (False, True, False),
}

COMMON_METHODS = {"ping", "reboot", "factory_reset", "read_raw_data", "write_raw_data", "sync_read_raw_data",
                  "sync_write_raw_data"}


def values_for(model, kind, sample=SAMPLE):
    values = sample[kind]
    return values if kind in SCALAR_WIDTH else values[: len(model.motors)]


def encode(kind, values):
    if kind == "u16":
        return values[0].to_bytes(2, "little")
    if kind in ("f32", "full"):
        return b"".join(struct.pack("<f", v) for v in values)
    if kind == "i16":
        return b"".join(struct.pack("<h", v) for v in values)
    if kind == "pid":
        return b"".join(values)
    return bytes(int(v) for v in values)  # u8, u8s, bool


def decoded(model, kind, values):
    if kind in SCALAR_WIDTH:
        return values[0]
    per_motor = dict(zip(model.motors, values))
    return {"position": per_motor} if kind == "full" else per_motor


def motor_value(model, values):
    return ns(**dict(zip(model.motors, values)))


def register_params(predicate):
    return [
        pytest.param(model, *register, id=f"{model.label}-{register[0]}")
        for model in MODELS
        for register in model.registers
        if predicate(*register)
    ]


READABLE = register_params(lambda name, addr, kind, writable: True)
WRITABLE = register_params(lambda name, addr, kind, writable: writable)
WRITABLE_BY_VALUE = register_params(lambda name, addr, kind, writable: writable and kind != "pid")
PID_REGISTERS = register_params(lambda name, addr, kind, writable: kind == "pid")
COMPOSITE_READABLE = register_params(lambda name, addr, kind, writable: kind not in SCALAR_WIDTH)


def read_pids(controller, servo, raw, addr=20):
    """Loads raw gains into a servo's PID register and reads them back as Pid objects."""
    servo.set(addr, raw)
    return controller.read_flux_pid(servo.id)[0]


def pid_of(class_name):
    """A Pid made by another controller class, read on a bus of its own."""
    with FakeBus("v1") as bus:
        servo = bus.add_servo(1)
        servo.set(0, bytes(range(1, 65)))
        controller = getattr(motorbus, class_name)(bus.path, 1_000_000, REPLY_TIMEOUT)
        if "Brizel" in class_name:
            value = next(iter(controller.read_flux_pid(1)[0].values()))
        else:
            (value,) = controller.read_angle_pid(1)
        del controller
    return value


class Probe:
    """Answers attribute lookups from `values` and records every name asked for."""

    def __init__(self, **values):
        self._values = values
        self.asked = []

    def __getattr__(self, name):
        self.asked.append(name)
        try:
            return self._values[name]
        except KeyError:
            raise AttributeError(name) from None


@pytest.fixture(params=MODELS, ids=lambda model: model.label)
def model(request):
    return request.param


@pytest.fixture
def rig(bus_v1, model):
    servos = {servo_id: bus_v1.add_servo(servo_id) for servo_id in (1, 2, 3, 5)}
    controller = model.cls(bus_v1.path, 1_000_000, REPLY_TIMEOUT)
    yield bus_v1, controller, servos
    del controller


@pytest.fixture
def pids(rig, model):
    """Own-class Pid objects holding SAMPLE["pid"], read from servo 3; the bus is cleared."""
    bus, controller, servos = rig
    values = read_pids(controller, servos[3], encode("pid", values_for(model, "pid")))
    wire(bus)
    bus.clear()
    return [values[motor] for motor in model.motors]


# --- class and method table ----------------------------------------------------------


def test_class_is_a_builtin_type_with_the_constructor_signature(model):
    name = model.cls.__name__
    assert model.cls.__module__ == "builtins"
    assert full_docstring(model.cls) == f"{name}(serial_port, baudrate, timeout)\n--\n\n"
    assert motorbus.__all__[model.position_in_all] == name


def test_public_methods_are_the_register_forms_and_the_common_methods(model):
    expected = set(COMMON_METHODS)
    for name, _, _, writable in model.registers:
        verbs = ["read", "sync_read"] + (["write", "sync_write"] if writable else [])
        expected |= {f"{verb}_{name}" for verb in verbs}
    assert {name for name in dir(model.cls) if not name.startswith("_")} == expected


@pytest.mark.parametrize("model, name, addr, kind, writable", READABLE, indirect=["model"])
def test_register_methods_carry_their_docstrings(model, name, addr, kind, writable):
    cls = model.cls
    # Registers have no conversion, so reads show the signature only.
    assert full_docstring(getattr(cls, f"read_{name}")) == f"read_{name}($self, id)\n--\n\n"
    assert full_docstring(getattr(cls, f"sync_read_{name}")) == f"sync_read_{name}($self, ids)\n--\n\n"
    if writable:
        type_name = TYPE_NAME[kind]
        assert full_docstring(getattr(cls, f"write_{name}")) == (
            f"write_{name}($self, id, value)\n--\n\nWrite register *$name* (addr: $addr, type: {type_name})"
        )
        assert full_docstring(getattr(cls, f"sync_write_{name}")) == (
            f"sync_write_{name}($self, ids, values)\n--\n\n"
            f"Sync write register *$name* (addr: $addr, type: {type_name})"
        )
    else:
        assert not hasattr(cls, f"write_{name}")
        assert not hasattr(cls, f"sync_write_{name}")


# --- reads -----------------------------------------------------------------------


@pytest.mark.parametrize("model, name, addr, kind, writable", READABLE, indirect=["model"])
def test_read_fetches_the_register_width_and_decodes_each_motor(rig, model, name, addr, kind, writable):
    bus, controller, servos = rig
    values = values_for(model, kind)
    servos[2].set(addr, encode(kind, values))

    result = getattr(controller, f"read_{name}")(2)

    assert wire(bus) == [instruction_packet("v1", 2, READ, bytes([addr, model.width(kind)]))]
    assert type(result) is list and len(result) == 1
    if kind == "pid":
        (gains,) = result
        assert list(gains) == list(model.motors)
        assert all(type(gain).__name__ == "Pid" for gain in gains.values())
    else:
        assert result == [decoded(model, kind, values)]


@pytest.mark.parametrize("model, name, addr, kind, writable", COMPOSITE_READABLE, indirect=["model"])
def test_composite_read_gives_a_new_dict_with_the_keys_in_motor_order(rig, model, name, addr, kind, writable):
    bus, controller, servos = rig
    (first,) = getattr(controller, f"read_{name}")(1)
    (second,) = getattr(controller, f"read_{name}")(1)

    assert type(first) is dict and first is not second
    per_motor = first["position"] if kind == "full" else first
    assert list(first) == (["position"] if kind == "full" else list(model.motors))
    assert list(per_motor) == list(model.motors)
    if kind == "full":
        assert first["position"] is not second["position"]


@pytest.mark.parametrize(
    "model, method, arg, memory, packet, expected",
    [
        pytest.param(TWO, "read_velocity_limit", 1, {1: (10, "00 00 80 3F 00 00 00 C0")},
                     "FF FF 01 04 02 0A 08 E6", [{"motor_a": 1.0, "motor_b": -2.0}], id="2d-velocity_limit"),
        pytest.param(TWO, "read_current_velocity", 1, {}, "FF FF 01 04 02 33 08 BD",
                     [{"motor_a": 0.0, "motor_b": 0.0}], id="2d-current_velocity"),
        pytest.param(TWO, "read_full_state", 1, {1: (100, "00 00 80 3F 00 00 00 C0")},
                     "FF FF 01 04 02 64 08 8C", [{"position": {"motor_a": 1.0, "motor_b": -2.0}}],
                     id="2d-full_state"),
        pytest.param(TWO, "read_uq_ud_limit", 1, {1: (18, "FF FF 00 80")}, "FF FF 01 04 02 12 04 E2",
                     [{"motor_a": -1, "motor_b": -32768}], id="2d-uq_ud_limit"),
        pytest.param(TWO, "read_torque_enable", 1, {1: (40, "05 00")}, "FF FF 01 04 02 28 02 CE",
                     [{"motor_a": True, "motor_b": False}], id="2d-torque_enable"),
        pytest.param(TWO, "read_board_state", 1, {1: (80, "03")}, "FF FF 01 04 02 50 01 A7", [3],
                     id="2d-board_state"),
        pytest.param(TWO, "read_model_number", 1, {1: (0, "90 01")}, "FF FF 01 04 02 00 02 F6", [400],
                     id="2d-model_number"),
        pytest.param(TWO, "sync_read_current_position", [1, 2],
                     {1: (50, "00 00 80 3F 00 00 00 C0"), 2: (50, "00 00 00 3F 00 00 80 3E")},
                     "FF FF FE 06 82 32 08 01 02 3C",
                     [{"motor_a": 1.0, "motor_b": -2.0}, {"motor_a": 0.5, "motor_b": 0.25}],
                     id="2d-sync-current_position"),
        pytest.param(TWO, "sync_read_current_position", [], {}, "FF FF FE 04 82 32 08 41", [],
                     id="2d-sync-current_position-no-ids"),
        pytest.param(TWO, "sync_read_board_state", [1, 2], {1: (80, "03")}, "FF FF FE 06 82 50 01 01 02 25",
                     [3, 0], id="2d-sync-board_state"),
        pytest.param(TWO, "sync_read_firmware_version", [], {}, "FF FF FE 04 82 06 01 74", [],
                     id="2d-sync-firmware_version-no-ids"),
        pytest.param(TWO, "sync_read_full_state", [1, 2], {2: (100, "00 00 00 00 00 00 80 BF")},
                     "FF FF FE 06 82 64 08 01 02 0A",
                     [{"position": {"motor_a": 0.0, "motor_b": 0.0}},
                      {"position": {"motor_a": 0.0, "motor_b": -1.0}}],
                     id="2d-sync-full_state"),
        pytest.param(THREE, "read_id", 1, {1: (7, "01")}, "FF FF 01 04 02 07 01 F0", [1], id="3d-id"),
        pytest.param(THREE, "read_board_state", 1, {}, "FF FF 01 04 02 50 01 A7", [0], id="3d-board_state"),
        pytest.param(THREE, "read_model_number", 1, {1: (0, "34 12")}, "FF FF 01 04 02 00 02 F6", [4660],
                     id="3d-model_number"),
        pytest.param(THREE, "read_velocity_limit", 1, {1: (10, "00 00 80 3F 00 00 00 40 00 00 80 BF")},
                     "FF FF 01 04 02 0A 0C E2", [{"top": 1.0, "middle": 2.0, "bottom": -1.0}],
                     id="3d-velocity_limit"),
        pytest.param(THREE, "read_current_position", 1, {}, "FF FF 01 04 02 32 0C BA",
                     [{"top": 0.0, "middle": 0.0, "bottom": 0.0}], id="3d-current_position"),
        pytest.param(THREE, "read_axis_sensor", 1, {}, "FF FF 01 04 02 5A 0C 92",
                     [{"top": 0.0, "middle": 0.0, "bottom": 0.0}], id="3d-axis_sensor"),
        pytest.param(THREE, "read_torque_enable", 1, {1: (40, "00 05 00")}, "FF FF 01 04 02 28 03 CD",
                     [{"top": False, "middle": True, "bottom": False}], id="3d-torque_enable"),
        pytest.param(THREE, "read_uq_ud_limit", 5, {5: (18, "FF FF 00 80 FF 7F")}, "FF FF 05 04 02 12 06 DC",
                     [{"top": -1, "middle": -32768, "bottom": 32767}], id="3d-uq_ud_limit"),
        pytest.param(THREE, "read_index_sensor", 5, {5: (99, "00 7F FF")}, "FF FF 05 04 02 63 03 8E",
                     [{"top": 0, "middle": 127, "bottom": 255}], id="3d-index_sensor"),
        pytest.param(THREE, "read_full_state", 5, {5: (100, "00 00 80 3F 00 00 00 BF 00 00 50 40")},
                     "FF FF 05 04 02 64 0C 84", [{"position": {"top": 1.0, "middle": -0.5, "bottom": 3.25}}],
                     id="3d-full_state"),
        pytest.param(THREE, "sync_read_id", [1, 2], {1: (7, "01"), 2: (7, "02")}, "FF FF FE 06 82 07 01 01 02 6E",
                     [1, 2], id="3d-sync-id"),
        pytest.param(THREE, "sync_read_current_position", [1, 2], {}, "FF FF FE 06 82 32 0C 01 02 38",
                     [{"top": 0.0, "middle": 0.0, "bottom": 0.0}] * 2, id="3d-sync-current_position"),
        pytest.param(THREE, "sync_read_axis_sensor", [], {}, "FF FF FE 04 82 5A 0C 15", [],
                     id="3d-sync-axis_sensor-no-ids"),
        pytest.param(THREE, "sync_read_velocity_limit", [1, 2],
                     {1: (10, "00 00 80 3F 00 00 00 40 00 00 80 BF"), 2: (10, "00 00 00 3F 00 00 80 3E 00 00 00 00")},
                     "FF FF FE 06 82 0A 0C 01 02 60",
                     [{"top": 1.0, "middle": 2.0, "bottom": -1.0}, {"top": 0.5, "middle": 0.25, "bottom": 0.0}],
                     id="3d-sync-velocity_limit"),
        pytest.param(THREE, "sync_read_torque_enable", [1, 2], {1: (40, "01 00 FF")},
                     "FF FF FE 06 82 28 03 01 02 4B",
                     [{"top": True, "middle": False, "bottom": True}, {"top": False, "middle": False, "bottom": False}],
                     id="3d-sync-torque_enable"),
        pytest.param(THREE, "sync_read_full_state", [], {}, "FF FF FE 04 82 64 0C 0B", [],
                     id="3d-sync-full_state-no-ids"),
    ],
    indirect=["model"],
)
def test_read_sends_the_exact_instruction(rig, model, method, arg, memory, packet, expected):
    bus, controller, servos = rig
    for servo_id, (addr, data) in memory.items():
        servos[servo_id].set(addr, h(data))

    assert getattr(controller, method)(arg) == expected
    assert wire(bus) == [h(packet)]


@pytest.mark.parametrize(
    "model, method, args, packet",
    [
        pytest.param(TWO, "read_flux_pid", (1,), "FF FF 01 04 02 14 08 DC", id="2d-flux_pid"),
        pytest.param(TWO, "read_torque_pid", (1,), "FF FF 01 04 02 18 08 D8", id="2d-torque_pid"),
        pytest.param(TWO, "read_velocity_pid", (1,), "FF FF 01 04 02 1C 08 D4", id="2d-velocity_pid"),
        pytest.param(TWO, "read_position_pid", (1,), "FF FF 01 04 02 20 08 D0", id="2d-position_pid"),
        # Raw data at a register number goes out as that register's read.
        pytest.param(TWO, "read_raw_data", (1, 10, 8), "FF FF 01 04 02 0A 08 E6", id="2d-raw-velocity_limit"),
        pytest.param(THREE, "read_flux_pid", (1,), "FF FF 01 04 02 14 0C D8", id="3d-flux_pid"),
        pytest.param(THREE, "read_torque_pid", (1,), "FF FF 01 04 02 18 0C D4", id="3d-torque_pid"),
        pytest.param(THREE, "read_velocity_pid", (1,), "FF FF 01 04 02 1C 0C D0", id="3d-velocity_pid"),
        pytest.param(THREE, "read_position_pid", (1,), "FF FF 01 04 02 20 0C CC", id="3d-position_pid"),
    ],
    indirect=["model"],
)
def test_pid_read_sends_the_exact_instruction(rig, model, method, args, packet):
    bus, controller, servos = rig
    getattr(controller, method)(*args)
    assert wire(bus) == [h(packet)]


@pytest.mark.parametrize("register", ["velocity_limit", "full_state"])
@pytest.mark.parametrize(
    "data, expected",
    [
        ("CD CC CC 3D", 0.10000000149011612),
        ("00 00 80 7F", math.inf),
        ("00 00 80 FF", -math.inf),
        ("FF FF 7F 7F", 3.4028234663852886e38),
        ("01 00 00 00", 1.401298464324817e-45),
        ("00 00 00 80", -0.0),
    ],
)
def test_f32_fields_widen_exactly_to_float(rig, model, register, data, expected):
    bus, controller, servos = rig
    last = len(model.motors) - 1
    servos[1].set(model.address(register) + 4 * last, h(data))

    (result,) = getattr(controller, f"read_{register}")(1)
    per_motor = result["position"] if register == "full_state" else result
    value = per_motor[model.motors[-1]]
    assert type(value) is float
    assert value == expected and math.copysign(1.0, value) == math.copysign(1.0, expected)
    assert all(per_motor[m] == 0.0 for m in model.motors[:-1])


def test_f32_field_reads_a_nan_without_error(rig, model):
    bus, controller, servos = rig
    servos[1].set(10, h("00 00 C0 7F") + h("00 00 C0 FF") * (len(model.motors) - 1))
    (result,) = controller.read_velocity_limit(1)
    assert all(math.isnan(value) for value in result.values())


@pytest.mark.parametrize(
    "data, expected",
    [
        ("02 FF 00", (True, True, False)),
        ("00 80 01", (False, True, True)),
    ],
)
def test_bool_fields_read_any_nonzero_byte_as_true(rig, model, data, expected):
    bus, controller, servos = rig
    n = len(model.motors)
    servos[1].set(40, h(data)[:n])
    (result,) = controller.read_torque_enable(1)
    assert result == dict(zip(model.motors, expected[:n]))
    assert all(type(value) is bool for value in result.values())


def test_i16_fields_read_sign_extended(rig, model):
    bus, controller, servos = rig
    servos[1].set(18, h("00 80 FF 7F FF FF"))
    (result,) = controller.read_uq_ud_limit(1)
    assert result == dict(zip(model.motors, (-32768, 32767, -1)))
    assert all(type(value) is int for value in result.values())


@pytest.mark.parametrize("model, name, addr, kind, writable", READABLE, indirect=["model"])
@pytest.mark.parametrize("extra", [1, -1], ids=["one-byte-more", "one-byte-less"])
def test_read_reply_of_the_wrong_width_raises_and_the_controller_recovers(
        rig, model, name, addr, kind, writable, extra):
    bus, controller, servos = rig
    width = model.width(kind)
    bus.script(1, Params(bytes(width + extra)))
    with pytest.raises(RuntimeError) as raised:
        getattr(controller, f"read_{name}")(1)
    assert str(raised.value) == f"Unexpected reply length: expected {width} bytes, got {width + extra}"

    values = values_for(model, kind)
    servos[1].set(addr, encode(kind, values))
    result = getattr(controller, f"read_{name}")(1)
    if kind != "pid":
        assert result == [decoded(model, kind, values)]


@pytest.mark.parametrize(
    "model, method, reply, message",
    [
        pytest.param(TWO, "read_full_state", bytes(12), "Unexpected reply length: expected 8 bytes, got 12",
                     id="2d-full_state"),
        pytest.param(THREE, "read_full_state", bytes(11), "Unexpected reply length: expected 12 bytes, got 11",
                     id="3d-full_state"),
        pytest.param(THREE, "read_torque_enable", bytes(2), "Unexpected reply length: expected 3 bytes, got 2",
                     id="3d-torque_enable"),
        pytest.param(TWO, "read_torque_enable", b"", "Unexpected reply length: expected 2 bytes, got 0",
                     id="2d-torque_enable-empty"),
    ],
    indirect=["model"],
)
def test_read_reply_length_message_names_the_register_width(rig, model, method, reply, message):
    bus, controller, servos = rig
    bus.script(1, Params(reply))
    with pytest.raises(RuntimeError) as raised:
        getattr(controller, method)(1)
    assert str(raised.value) == message


@pytest.mark.parametrize("register", ["velocity_limit", "uq_ud_limit", "torque_enable", "flux_pid", "full_state"])
def test_sync_read_reply_of_the_wrong_width_fails_the_whole_call_and_the_controller_recovers(
        rig, model, register):
    bus, controller, servos = rig
    kind = next(k for name, _, k, _ in model.registers if name == register)
    width = model.width(kind)
    bus.script(2, Params(bytes(width + 1)))
    with pytest.raises(RuntimeError) as raised:
        getattr(controller, f"sync_read_{register}")([1, 2, 3])
    assert str(raised.value) == f"Unexpected reply length: expected {width} bytes, got {width + 1}"
    assert len(getattr(controller, f"sync_read_{register}")([1, 2, 3])) == 3


@pytest.mark.parametrize("model, name, addr, kind, writable", READABLE, indirect=["model"])
def test_sync_read_decodes_each_servo_in_the_order_asked(rig, model, name, addr, kind, writable):
    bus, controller, servos = rig
    first = values_for(model, kind)
    second = values_for(model, kind, OTHER_SAMPLE if kind in OTHER_SAMPLE else SAMPLE)
    servos[3].set(addr, encode(kind, first))
    servos[1].set(addr, encode(kind, second))

    result = getattr(controller, f"sync_read_{name}")([3, 1])

    assert wire(bus) == [instruction_packet("v1", BROADCAST, SYNC_READ, bytes([addr, model.width(kind), 3, 1]))]
    assert len(result) == 2
    if kind != "pid":
        assert result == [decoded(model, kind, first), decoded(model, kind, second)]


def test_sync_read_with_a_silent_servo_times_out_and_the_controller_recovers(rig, model):
    bus, controller, servos = rig
    bus.script(2, Silent())
    with pytest.raises(RuntimeError, match=r"^Operation timed out$"):
        controller.sync_read_velocity_limit([1, 2])
    assert len(controller.sync_read_velocity_limit([1, 2, 3])) == 3


def test_sync_read_carries_251_ids_and_refuses_one_more(rig, model):
    bus, controller, servos = rig
    with pytest.raises(ValueError, match=r"^Instruction too long"):
        controller.sync_read_velocity_limit([1] * 252)
    assert_nothing_sent(bus)

    result = controller.sync_read_torque_enable([1] * 251)
    assert len(result) == 251
    (packet,) = wire(bus)
    assert len(packet) == 6 + MAX_PARAMS


# --- writes ----------------------------------------------------------------------


@pytest.mark.parametrize("model, name, addr, kind, writable", WRITABLE_BY_VALUE, indirect=["model"])
def test_write_sends_each_motor_in_order_and_the_servo_stores_it(rig, model, name, addr, kind, writable):
    bus, controller, servos = rig
    values = values_for(model, kind)
    value = values[0] if kind in SCALAR_WIDTH else motor_value(model, values)

    assert getattr(controller, f"write_{name}")(2, value) is None

    data = encode(kind, values)
    assert wire(bus) == [instruction_packet("v1", 2, WRITE, bytes([addr]) + data)]
    assert servos[2].get(addr, len(data)) == data


@pytest.mark.parametrize("model, name, addr, kind, writable", WRITABLE_BY_VALUE, indirect=["model"])
def test_sync_write_stores_each_value_in_its_servo(rig, model, name, addr, kind, writable):
    bus, controller, servos = rig
    before = bytes([0x11]) * 256
    for servo in servos.values():
        servo.set(0, before)
    first, second = values_for(model, kind), values_for(model, kind, OTHER_SAMPLE)
    if kind in SCALAR_WIDTH:
        value_list = [first[0], second[0]]
    else:
        value_list = [motor_value(model, first), motor_value(model, second)]

    assert getattr(controller, f"sync_write_{name}")([3, 1], value_list) is None

    entries = bytes([3]) + encode(kind, first) + bytes([1]) + encode(kind, second)
    width = model.width(kind)
    assert wire(bus) == [instruction_packet("v1", BROADCAST, SYNC_WRITE, bytes([addr, width]) + entries)]
    assert servos[3].get(addr, width) == encode(kind, first)
    assert servos[1].get(addr, width) == encode(kind, second)
    assert bytes(servos[2].memory) == before


@pytest.mark.parametrize(
    "model, call, packet",
    [
        pytest.param(TWO, lambda c: c.write_velocity_limit(1, ns(motor_a=1.0, motor_b=-2.0)),
                     "FF FF 01 0B 03 0A 00 00 80 3F 00 00 00 C0 67", id="2d-velocity_limit"),
        pytest.param(TWO, lambda c: c.sync_write_velocity_limit(
            [1, 2], [ns(motor_a=0.5, motor_b=0.25), ns(motor_a=-1.5, motor_b=3.0)]),
                     "FF FF FE 16 83 0A 08 01 00 00 00 3F 00 00 80 3E 02 00 00 C0 BF 00 00 40 40 57",
                     id="2d-sync-velocity_limit"),
        pytest.param(TWO, lambda c: c.write_uq_ud_limit(1, ns(motor_a=-32768, motor_b=32767)),
                     "FF FF 01 07 03 12 00 80 FF 7F E4", id="2d-uq_ud_limit"),
        pytest.param(TWO, lambda c: c.write_torque_enable(1, ns(motor_a=True, motor_b=False)),
                     "FF FF 01 05 03 28 01 00 CD", id="2d-torque_enable"),
        pytest.param(TWO, lambda c: c.sync_write_torque_enable(
            [1, 2], [ns(motor_a=True, motor_b=False), ns(motor_a=False, motor_b=True)]),
                     "FF FF FE 0A 83 28 02 01 01 00 02 00 01 45", id="2d-sync-torque_enable"),
        pytest.param(TWO, lambda c: c.write_board_state(1, 3), "FF FF 01 04 03 50 03 A4", id="2d-board_state"),
        pytest.param(TWO, lambda c: c.write_board_state(1, True), "FF FF 01 04 03 50 01 A6",
                     id="2d-board_state-true"),
        pytest.param(TWO, lambda c: c.sync_write_board_state([1, 2], [3, 4]),
                     "FF FF FE 08 83 50 01 01 03 02 04 1B", id="2d-sync-board_state"),
        pytest.param(THREE, lambda c: c.write_velocity_limit(1, ns(top=1.0, middle=2.0, bottom=-1.0)),
                     "FF FF 01 0F 03 0A 00 00 80 3F 00 00 00 40 00 00 80 BF A4", id="3d-velocity_limit"),
        pytest.param(THREE, lambda c: c.sync_write_torque_flux_limit(
            [1, 2], [ns(top=1.0, middle=2.0, bottom=-1.0), ns(top=0.5, middle=0.25, bottom=0.0)]),
                     "FF FF FE 1E 83 0E 0C 01 00 00 80 3F 00 00 00 40 00 00 80 BF "
                     "02 00 00 00 3F 00 00 80 3E 00 00 00 00 08", id="3d-sync-torque_flux_limit"),
        pytest.param(THREE, lambda c: c.write_torque_enable(1, ns(top=True, middle=False, bottom=True)),
                     "FF FF 01 06 03 28 01 00 01 CB", id="3d-torque_enable"),
        pytest.param(THREE, lambda c: c.sync_write_torque_enable(
            [1, 2], [ns(top=True, middle=False, bottom=True), ns(top=False, middle=False, bottom=False)]),
                     "FF FF FE 0C 83 28 03 01 01 00 01 02 00 00 00 42", id="3d-sync-torque_enable"),
        pytest.param(THREE, lambda c: c.write_uq_ud_limit(1, ns(top=-2, middle=0, bottom=300)),
                     "FF FF 01 09 03 12 FE FF 00 00 2C 01 B6", id="3d-uq_ud_limit"),
        pytest.param(THREE, lambda c: c.write_board_state(1, 2), "FF FF 01 04 03 50 02 A5", id="3d-board_state"),
        pytest.param(THREE, lambda c: c.write_id(1, 5), "FF FF 01 04 03 07 05 EB", id="3d-id"),
        pytest.param(THREE, lambda c: c.sync_write_id([1, 2], [3, 4]), "FF FF FE 08 83 07 01 01 03 02 04 64",
                     id="3d-sync-id"),
    ],
    indirect=["model"],
)
def test_write_sends_the_exact_instruction(rig, model, call, packet):
    bus, controller, servos = rig
    assert call(controller) is None
    assert wire(bus) == [h(packet)]


def test_write_of_read_values_wrapped_as_attributes_restores_the_same_bytes(rig, model):
    bus, controller, servos = rig
    data = encode("f32", values_for(model, "f32"))
    servos[1].set(14, data)
    (limits,) = controller.read_torque_flux_limit(1)

    controller.write_torque_flux_limit(2, ns(**limits))
    assert servos[2].get(14, len(data)) == data


@pytest.mark.parametrize(
    "value, data",
    [
        pytest.param(3, "00 00 40 40", id="int"),
        pytest.param(True, "00 00 80 3F", id="bool"),
        pytest.param(0.1, "CD CC CC 3D", id="0.1-rounds"),
        pytest.param(16777217, "00 00 80 4B", id="2**24+1-ties-to-even-down"),
        pytest.param(16777219, "02 00 80 4B", id="2**24+3-ties-to-even-up"),
        pytest.param(1e-45, "01 00 00 00", id="smallest-subnormal"),
        pytest.param(-0.0, "00 00 00 80", id="negative-zero"),
        pytest.param(3.4028234663852886e38, "FF FF 7F 7F", id="largest-finite"),
        pytest.param(math.nextafter(2.0**128 - 2.0**103, 0.0), "FF FF 7F 7F", id="rounds-down-to-largest-finite"),
        pytest.param(2.0**128 - 2.0**103, "00 00 80 7F", id="rounds-up-to-inf"),
        pytest.param(1e39, "00 00 80 7F", id="1e39-overflows-to-inf"),
        pytest.param(-1e39, "00 00 80 FF", id="-1e39-overflows-to-minus-inf"),
        pytest.param(math.inf, "00 00 80 7F", id="inf"),
        pytest.param(-math.inf, "00 00 80 FF", id="-inf"),
        pytest.param(math.nan, "00 00 C0 7F", id="nan"),
    ],
)
@pytest.mark.parametrize("verb", ["write", "sync_write"])
def test_f32_fields_are_rounded_to_binary32_and_sent_without_a_finite_check(rig, model, verb, value, data):
    bus, controller, servos = rig
    motors = model.motors
    # The value goes to the last motor, the others carry a marker, to show the field order.
    fields = {motor: -1.0 for motor in motors[:-1]} | {motors[-1]: value}
    if verb == "write":
        controller.write_velocity_limit(1, ns(**fields))
    else:
        controller.sync_write_velocity_limit([1], [ns(**fields)])

    expected = h("00 00 80 BF") * (len(motors) - 1) + h(data)
    assert len(wire(bus)) == 1
    assert servos[1].get(10, 4 * len(motors)) == expected


class FloatLike:
    def __float__(self):
        return 2.5


class IndexLike:
    def __index__(self):
        return 7


class Real(float):
    pass


@pytest.mark.parametrize(
    "value, data",
    [
        pytest.param(FloatLike(), "00 00 20 40", id="__float__"),
        pytest.param(IndexLike(), "00 00 E0 40", id="__index__"),
        pytest.param(Real(-4.0), "00 00 80 C0", id="float-subclass"),
    ],
)
def test_f32_fields_take_any_float_convertible(rig, model, value, data):
    bus, controller, servos = rig
    controller.write_torque_flux_limit_max(1, motor_value(model, [value] * len(model.motors)))
    assert servos[1].get(16, 4 * len(model.motors)) == h(data) * len(model.motors)


@pytest.mark.parametrize(
    "values",
    [
        pytest.param((-32768, 32767, 0), id="limits"),
        pytest.param((-1, 1, 256), id="small"),
    ],
)
def test_i16_fields_take_the_full_signed_range(rig, model, values):
    bus, controller, servos = rig
    values = values[: len(model.motors)]
    controller.write_uq_ud_limit(1, motor_value(model, values))
    assert servos[1].get(18, 2 * len(values)) == b"".join(struct.pack("<h", v) for v in values)


def test_bool_fields_accept_numpy_bools(rig, model):
    numpy = pytest.importorskip("numpy")
    bus, controller, servos = rig
    values = [numpy.bool_(True), numpy.bool_(False), numpy.bool_(True)][: len(model.motors)]
    controller.write_torque_enable(1, motor_value(model, values))
    assert servos[1].get(40, len(values)) == bytes(int(v) for v in values)


def test_board_state_is_a_plain_byte(rig, model):
    bus, controller, servos = rig
    with pytest.raises(OverflowError):
        controller.write_board_state(1, 256)
    with pytest.raises(TypeError, match=r"^argument 'value'"):
        controller.write_board_state(1, 1.0)
    assert_nothing_sent(bus)


# --- composite values from Python objects ---------------------------------------------

Point = namedtuple("Point", "motor_a motor_b top middle bottom")


class ClassAttributes:
    motor_a = top = 1.0
    motor_b = middle = 2.0

    @property
    def bottom(self):
        return 3.0


@pytest.mark.parametrize(
    "value",
    [
        pytest.param(Point(1.0, 2.0, 1.0, 2.0, 3.0), id="namedtuple"),
        pytest.param(ClassAttributes(), id="class-attributes-and-property"),
        pytest.param(Probe(motor_a=1.0, motor_b=2.0, top=1.0, middle=2.0, bottom=3.0), id="__getattr__"),
    ],
)
def test_write_takes_the_motor_fields_from_any_object_with_those_attributes(rig, model, value):
    bus, controller, servos = rig
    controller.write_velocity_limit(1, value)
    expected = encode("f32", (1.0, 2.0, 3.0)[: len(model.motors)])
    assert servos[1].get(10, len(expected)) == expected


@pytest.mark.parametrize("verb", ["write", "sync_write"])
def test_a_dict_read_back_is_refused_for_lack_of_attributes_and_nothing_is_sent(rig, model, verb):
    bus, controller, servos = rig
    (limits,) = controller.read_velocity_limit(1)
    wire(bus)
    bus.clear()

    with pytest.raises(AttributeError) as raised:
        if verb == "write":
            controller.write_velocity_limit(1, limits)
        else:
            controller.sync_write_velocity_limit([1], [limits])
    assert model.motors[0] in str(raised.value)
    assert not str(raised.value).startswith("argument")
    assert_nothing_sent(bus)


def test_fields_are_looked_up_in_order_and_a_missing_one_raises_its_attribute_error(rig, model):
    bus, controller, servos = rig
    *present, missing = model.motors
    probe = Probe(**{motor: 1.0 for motor in present})

    with pytest.raises(AttributeError) as raised:
        controller.write_velocity_limit(1, probe)
    assert str(raised.value) == missing
    assert probe.asked == list(model.motors)
    assert_nothing_sent(bus)


def test_the_first_bad_field_stops_the_lookup(rig, model):
    bus, controller, servos = rig
    probe = Probe(**{motor: "x" for motor in model.motors})

    with pytest.raises(TypeError, match=rf"^argument 'value': failed to extract field MotorValue\.{model.motors[0]}$"):
        controller.write_velocity_limit(1, probe)
    assert probe.asked == [model.motors[0]]
    assert_nothing_sent(bus)


# position: which motor gets the bad value (the others get a good one).
FIELD_ERRORS = [
    pytest.param("velocity_limit", 0, "1.0", TypeError, None, id="f32-str"),
    pytest.param("velocity_limit", -1, None, TypeError, None, id="f32-none"),
    pytest.param("velocity_limit", -1, 10**400, OverflowError, r"^int too large to convert to float$",
                 id="f32-huge-int"),
    pytest.param("uq_ud_limit", -1, 32768, OverflowError, r"^out of range integral type conversion attempted$",
                 id="i16-above"),
    pytest.param("uq_ud_limit", 1, -32769, OverflowError, r"^out of range integral type conversion attempted$",
                 id="i16-below"),
    pytest.param("uq_ud_limit", 0, 2**40, OverflowError, None, id="i16-beyond-32-bits"),
    pytest.param("uq_ud_limit", 0, 1.5, TypeError, None, id="i16-float"),
    pytest.param("uq_ud_limit", -1, 1.0, TypeError, None, id="i16-integral-float"),
    pytest.param("torque_enable", 0, 1, TypeError, r"^'int' object is not an instance of 'bool'$", id="bool-int-1"),
    pytest.param("torque_enable", -1, 0, TypeError, r"^'int' object is not an instance of 'bool'$", id="bool-int-0"),
    pytest.param("torque_enable", 1, None, TypeError, None, id="bool-none"),
    pytest.param("flux_pid", 0, {}, TypeError, r"^'dict' object is not an instance of 'Pid'$", id="pid-dict"),
    pytest.param("position_pid", -1, None, TypeError, r"^'None' is not an instance of 'Pid'$", id="pid-none"),
    pytest.param("torque_pid", 1, h("01 02 03 04"), TypeError, r"^'bytes' object is not an instance of 'Pid'$",
                 id="pid-bytes"),
]


@pytest.mark.parametrize("register, position, bad, cause_type, cause_message", FIELD_ERRORS)
def test_field_conversion_error_names_the_field_and_keeps_the_conversion_error_as_cause(
        rig, model, pids, register, position, bad, cause_type, cause_message):
    bus, controller, servos = rig
    kind = next(k for name, _, k, _ in model.registers if name == register)
    good = pids if kind == "pid" else list(values_for(model, kind))
    values = dict(zip(model.motors, good))
    field = model.motors[position]
    values[field] = bad

    with pytest.raises(TypeError) as raised:
        getattr(controller, f"write_{register}")(1, ns(**values))
    assert str(raised.value) == f"argument 'value': failed to extract field MotorValue.{field}"
    cause = raised.value.__cause__
    assert type(cause) is cause_type
    if cause_message:
        assert re.search(cause_message, str(cause))

    # In a sync write the field error itself is raised, unprefixed, for the first bad element.
    with pytest.raises(TypeError) as raised:
        getattr(controller, f"sync_write_{register}")([1, 2], [ns(**dict(zip(model.motors, good))), ns(**values)])
    assert str(raised.value) == f"failed to extract field MotorValue.{field}"
    assert type(raised.value.__cause__) is cause_type
    assert str(raised.value.__cause__) == str(cause)

    assert_nothing_sent(bus)
    assert servos[1].get(0, 256) == bytes(256)


class Failing:
    """A motor value whose first attribute raises `error` when read."""

    def __init__(self, error):
        self.error = error

    def __getattr__(self, name):
        raise self.error


def test_type_error_raised_by_an_attribute_gets_the_prefix_and_keeps_its_own_cause(rig, model):
    bus, controller, servos = rig
    root = KeyError("root")
    error = TypeError("no reading")
    error.__cause__ = root

    with pytest.raises(TypeError) as raised:
        controller.write_velocity_limit(1, Failing(error))
    assert str(raised.value) == "argument 'value': no reading"
    assert raised.value.__cause__ is root
    assert_nothing_sent(bus)


def test_other_errors_raised_by_an_attribute_pass_unchanged(rig, model):
    bus, controller, servos = rig
    error = ValueError("sensor offline")
    with pytest.raises(ValueError) as raised:
        controller.write_torque_enable(1, Failing(error))
    assert raised.value is error

    with pytest.raises(ValueError) as raised:
        controller.sync_write_torque_enable([1], [Failing(error)])
    assert raised.value is error
    assert_nothing_sent(bus)


# --- sync write lists ------------------------------------------------------------------


def test_sync_write_with_a_bad_later_element_sends_nothing(rig, model):
    bus, controller, servos = rig
    good = motor_value(model, values_for(model, "f32"))
    lacking = Probe(**{motor: 1.0 for motor in model.motors[:-1]})

    with pytest.raises(AttributeError, match=rf"^{model.motors[-1]}$"):
        controller.sync_write_velocity_limit([1, 2], [good, lacking])
    assert_nothing_sent(bus)
    assert servos[1].get(10, 12) == bytes(12)


@pytest.mark.parametrize("ids, count", [([1, 2], 1), ([1], 2), ([], 1), ([1], 0)])
def test_sync_write_refuses_lists_of_different_lengths_and_sends_nothing(rig, model, ids, count):
    bus, controller, servos = rig
    values = [motor_value(model, values_for(model, "i16"))] * count
    with pytest.raises(ValueError):
        controller.sync_write_uq_ud_limit(ids, values)
    assert_nothing_sent(bus)


def test_sync_write_converts_every_value_before_comparing_the_lengths(rig, model):
    bus, controller, servos = rig
    good = motor_value(model, values_for(model, "bool"))

    # A surplus value is converted in full, and its own error comes first.
    surplus = Probe(**{motor: True for motor in model.motors[:-1]})
    with pytest.raises(AttributeError):
        controller.sync_write_torque_enable([1], [good, surplus])
    assert surplus.asked == list(model.motors)

    surplus = Probe(**{motor: False for motor in model.motors})
    with pytest.raises(ValueError):
        controller.sync_write_torque_enable([1], [good, surplus])
    assert surplus.asked == list(model.motors)
    assert_nothing_sent(bus)


def test_sync_write_converts_the_ids_before_the_values(rig, model):
    bus, controller, servos = rig
    with pytest.raises(OverflowError):
        controller.sync_write_velocity_limit([1, 256], [{}, {}])
    with pytest.raises(TypeError, match=r"^argument 'values'"):
        controller.sync_write_velocity_limit([1], (motor_value(model, values_for(model, "f32")),))
    assert_nothing_sent(bus)


@pytest.mark.parametrize("register", ["velocity_limit", "uq_ud_limit", "torque_enable", "flux_pid", "board_state"])
def test_sync_write_of_no_ids_and_no_values_sends_nothing(rig, model, register):
    bus, controller, servos = rig
    assert getattr(controller, f"sync_write_{register}")([], []) is None
    assert_nothing_sent(bus)


@pytest.mark.parametrize(
    "model, register, most",
    [
        pytest.param(TWO, "velocity_limit", 27, id="2d-f32"),
        pytest.param(TWO, "flux_pid", 27, id="2d-pid"),
        pytest.param(TWO, "uq_ud_limit", 50, id="2d-i16"),
        pytest.param(TWO, "torque_enable", 83, id="2d-bool"),
        pytest.param(TWO, "board_state", 125, id="2d-u8"),
        pytest.param(THREE, "torque_flux_limit_max", 19, id="3d-f32"),
        pytest.param(THREE, "velocity_pid", 19, id="3d-pid"),
        pytest.param(THREE, "uq_ud_limit", 35, id="3d-i16"),
        pytest.param(THREE, "torque_enable", 62, id="3d-bool"),
        pytest.param(THREE, "board_state", 125, id="3d-u8"),
    ],
    indirect=["model"],
)
def test_sync_write_carries_as_many_servos_as_fit_and_refuses_one_more(rig, model, pids, register, most):
    bus, controller, servos = rig
    _, addr, kind, _ = next(r for r in model.registers if r[0] == register)
    if kind == "u8":
        value, data = 9, b"\x09"
    elif kind == "pid":
        value, data = motor_value(model, pids), encode("pid", values_for(model, "pid"))
    else:
        values = values_for(model, kind)
        value, data = motor_value(model, values), encode(kind, values)
    method = getattr(controller, f"sync_write_{register}")

    with pytest.raises(ValueError, match=r"^Instruction too long"):
        method(list(range(1, most + 2)), [value] * (most + 1))
    assert_nothing_sent(bus)

    method(list(range(1, most + 1)), [value] * most)
    entries = b"".join(bytes([servo_id]) + data for servo_id in range(1, most + 1))
    assert wire(bus) == [instruction_packet("v1", BROADCAST, SYNC_WRITE, bytes([addr, len(data)]) + entries)]
    assert servos[5].get(addr, len(data)) == data


# --- Pid gains ----------------------------------------------------------------------


def test_pid_type_is_a_hidden_builtin_that_python_cannot_create(model, pids):
    pid_type = type(pids[0])
    assert (pid_type.__name__, pid_type.__qualname__, pid_type.__module__) == ("Pid", "Pid", "builtins")
    assert pid_type.__doc__ == "Wrapper for PID gains."
    with pytest.raises(TypeError):
        pid_type()
    assert [name for name in dir(pids[0]) if not name.startswith("_")] == []
    assert not hasattr(motorbus, "Pid")
    assert "Pid" not in motorbus.__all__
    assert pid_type not in vars(motorbus).values()


def test_each_controller_class_has_its_own_pid_type():
    types = {name: type(pid_of(name)) for name in (
        "Tarvix2dBrizelPyController", "Tarvix3dBrizelPyController",
        "Tarvix2dFocPyController", "Tarvix3dFocPyController")}
    assert len(set(types.values())) == 4
    assert {t.__name__ for t in types.values()} == {"Pid"}


def test_every_pid_read_is_a_new_object_compared_by_identity(rig, model):
    bus, controller, servos = rig
    same = encode("pid", [h("01 02 03 04")] * len(model.motors))
    first = read_pids(controller, servos[1], same)
    second = controller.read_flux_pid(1)[0]

    objects = list(first.values()) + list(second.values())
    assert len({id(pid) for pid in objects}) == len(objects)
    assert first[model.motors[0]] != second[model.motors[0]]
    assert first[model.motors[0]] != first[model.motors[1]]
    assert first[model.motors[0]] == first[model.motors[0]]


@pytest.mark.parametrize("model, name, addr, kind, writable", PID_REGISTERS, indirect=["model"])
def test_pid_register_reads_gains_that_write_back_bit_for_bit(rig, model, name, addr, kind, writable):
    bus, controller, servos = rig
    raw = encode("pid", values_for(model, "pid"))
    servos[1].set(addr, raw)
    (gains,) = getattr(controller, f"read_{name}")(1)

    assert getattr(controller, f"write_{name}")(2, ns(**gains)) is None
    assert servos[2].get(addr, len(raw)) == raw
    assert wire(bus, 2)[1] == instruction_packet("v1", 2, WRITE, bytes([addr]) + raw)


@pytest.mark.parametrize("model, name, addr, kind, writable", PID_REGISTERS, indirect=["model"])
def test_pid_gains_go_to_any_pid_register_any_motor_and_any_servo_repeatedly(
        rig, model, pids, name, addr, kind, writable):
    bus, controller, servos = rig
    chunks = values_for(model, "pid")
    write = getattr(controller, f"write_{name}")

    reversed_value = motor_value(model, pids[::-1])
    write(5, reversed_value)
    assert servos[5].get(addr, 4 * len(pids)) == b"".join(chunks[::-1])
    write(1, reversed_value)
    assert servos[1].get(addr, 4 * len(pids)) == b"".join(chunks[::-1])

    write(2, motor_value(model, [pids[-1]] * len(pids)))
    assert servos[2].get(addr, 4 * len(pids)) == chunks[len(pids) - 1] * len(pids)

    # The objects were not changed by being written.
    write(3, motor_value(model, pids))
    assert servos[3].get(addr, 4 * len(pids)) == b"".join(chunks)


def test_pids_from_another_controller_of_the_same_class_are_accepted(rig, model):
    bus, controller, servos = rig
    raw = encode("pid", [h("FF 00 80 7F"), h("00 C0 FF FF"), h("FE FF 01 00")][: len(model.motors)])
    with FakeBus("v1") as other_bus:
        other_bus.add_servo(1).set(32, raw)
        other = model.cls(other_bus.path, 1_000_000, REPLY_TIMEOUT)
        (gains,) = other.read_position_pid(1)
        del other

    controller.sync_write_flux_pid([1, 2], [ns(**gains), ns(**gains)])
    wire(bus)
    assert servos[1].get(20, len(raw)) == servos[2].get(20, len(raw)) == raw


@pytest.mark.parametrize(
    "model, foreign_class",
    [
        pytest.param(TWO, "Tarvix3dBrizelPyController", id="2d-given-3d-brizel"),
        pytest.param(TWO, "Tarvix2dFocPyController", id="2d-given-2d-foc"),
        pytest.param(TWO, "Tarvix3dFocPyController", id="2d-given-3d-foc"),
        pytest.param(THREE, "Tarvix2dBrizelPyController", id="3d-given-2d-brizel"),
        pytest.param(THREE, "Tarvix2dFocPyController", id="3d-given-2d-foc"),
        pytest.param(THREE, "Tarvix3dFocPyController", id="3d-given-3d-foc"),
    ],
    indirect=["model"],
)
def test_a_pid_of_another_class_is_refused(rig, model, pids, foreign_class):
    bus, controller, servos = rig
    foreign = pid_of(foreign_class)
    for position in (0, -1):
        values = list(pids)
        values[position] = foreign
        field = model.motors[position]

        with pytest.raises(TypeError) as raised:
            controller.write_velocity_pid(1, motor_value(model, values))
        assert str(raised.value) == f"argument 'value': failed to extract field MotorValue.{field}"
        assert type(raised.value.__cause__) is TypeError
        assert str(raised.value.__cause__) == "'Pid' object is not an instance of 'Pid'"

        with pytest.raises(TypeError) as raised:
            controller.sync_write_velocity_pid([1], [motor_value(model, values)])
        assert str(raised.value) == f"failed to extract field MotorValue.{field}"
        assert str(raised.value.__cause__) == "'Pid' object is not an instance of 'Pid'"
    assert_nothing_sent(bus)


@pytest.mark.parametrize("model", [TWO], indirect=True)
def test_2d_pids_read_and_written_back_on_the_wire(rig, model):
    bus, controller, servos = rig
    servos[1].set(20, h("64 00 FE FF 07 00 00 00"))
    (gains,) = controller.read_flux_pid(1)
    controller.write_flux_pid(1, ns(motor_a=gains["motor_a"], motor_b=gains["motor_b"]))
    controller.sync_read_flux_pid([1, 2])
    assert wire(bus, 3) == [
        h("FF FF 01 04 02 14 08 DC"),
        h("FF FF 01 0B 03 14 64 00 FE FF 07 00 00 00 74"),
        h("FF FF FE 06 82 14 08 01 02 5A"),
    ]


@pytest.mark.parametrize("model", [THREE], indirect=True)
def test_3d_pids_read_and_written_back_on_the_wire(rig, model):
    bus, controller, servos = rig
    bus.script(1, Params(h("01 00 02 00 03 00 04 00 05 00 06 00")))
    (gains,) = controller.read_flux_pid(1)
    value = ns(**gains)
    controller.write_flux_pid(1, value)
    controller.sync_write_flux_pid([1, 2], [value, value])
    assert controller.sync_read_flux_pid([]) == []
    assert wire(bus, 4) == [
        h("FF FF 01 04 02 14 0C D8"),
        h("FF FF 01 0F 03 14 01 00 02 00 03 00 04 00 05 00 06 00 C3"),
        h("FF FF FE 1E 83 14 0C 01 01 00 02 00 03 00 04 00 05 00 06 00 02 01 00 02 00 03 00 04 00 05 00 06 00 13"),
        h("FF FF FE 04 82 14 0C 5B"),
    ]


# --- common methods -------------------------------------------------------------------


def test_factory_reset_is_sent_only_without_anything_to_keep(rig, model):
    bus, controller, servos = rig
    for call in (lambda: controller.factory_reset(1), lambda: controller.factory_reset(1, conserve_id_only=False),
                 lambda: controller.factory_reset(1, True, False)):
        with pytest.raises(RuntimeError, match=r"^Operation not supported$"):
            call()
    assert_nothing_sent(bus)

    assert controller.factory_reset(1, False, False) is None
    assert wire(bus) == [h("FF FF 01 02 06 F6")]
    assert servos[1].factory_resets == [None]
