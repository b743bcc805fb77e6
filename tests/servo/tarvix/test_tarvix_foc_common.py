"""What Tarvix2dFocPyController and Tarvix3dFocPyController (Tarvix FOC boards,
Protocol 1.0) have in common, checked on both classes over a fake bus.

Every register is sent as stored: u8/u16 scalars, binary32 floats, opaque Pid
objects of the class's own Pid type, and the classes' three-float registers
(x/y/z or top/middle/bottom). Packets are checked byte for byte, against hex
dumps worked out by hand or against the fake bus's own packet builder for the
table-driven cases.
"""

import math
import os
import subprocess
import sys
import textwrap

import pytest

import motorbus
from fakebus import READ, REPLY_TIMEOUT, SYNC_READ, SYNC_WRITE, WRITE, ErrorByte, Params, instruction_packet
from foc_servos import (
    BROADCAST,
    COMMON_METHODS,
    FOC_2D,
    FOC_3D,
    FOCS,
    OTHER_SAMPLE,
    OUT_OF_RANGE,
    SAMPLE,
    TYPE_NAME,
    WIDTH,
    conversion_error,
    foreign_pid,
    h,
    ns,
    pid_from,
    read_value,
    register_rows,
    value_of,
)
from servo_helpers import assert_nothing_sent, wire

ALL = (FOC_2D, FOC_3D)
READABLE = register_rows(ALL, access="R", kinds=("u8", "u16", "f32", "xyz", "disk"))
WRITABLE = register_rows(ALL, access="W", kinds=("u8", "f32", "disk"))


@pytest.fixture(params=FOCS)
def foc(request):
    return request.param


# --- class and method table ----------------------------------------------------------


def test_class_is_a_builtin_type_with_the_constructor_signature(foc):
    assert foc.cls.__module__ == "builtins"
    assert foc.cls.__text_signature__ == "(serial_port, baudrate, timeout)"


def test_public_methods_are_the_register_forms_and_the_common_methods(foc):
    expected = set(COMMON_METHODS)
    for name, _, _, access in foc.registers:
        verbs = (["read", "sync_read"] if "R" in access else []) + (["write", "sync_write"] if "W" in access else [])
        expected |= {f"{verb}_{name}" for verb in verbs}
    assert {name for name in dir(foc.cls) if not name.startswith("_")} == expected


@pytest.mark.parametrize("foc, name, addr, kind, access", register_rows(ALL))
def test_register_methods_carry_their_signatures_and_docstrings(foc, name, addr, kind, access):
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
        method = getattr(foc.cls, method_name)
        assert (method.__text_signature__, method.__doc__) == (signature, doc), method_name


def test_a_method_refuses_a_controller_of_another_tarvix_class(bus_v1, foc):
    bus_v1.add_servo(1)
    controller = foc.other(bus_v1.path, 1_000_000, REPLY_TIMEOUT)
    with pytest.raises(TypeError):
        foc.cls.read_id(controller, 1)
    with pytest.raises(TypeError):
        foc.cls.write_voltage_limit(controller, 1, 1.0)
    assert_nothing_sent(bus_v1)


# --- every register, by table ---------------------------------------------------------


@pytest.mark.parametrize("foc, name, addr, kind, access", READABLE)
def test_read_fetches_the_register_width_at_its_address(rig, name, addr, kind, access):
    bus, controller, servos = rig
    servos[2].set(0, bytes([0x11]) * 256)
    servos[2].set(addr, SAMPLE[kind])

    result = getattr(controller, f"read_{name}")(2)

    expected = read_value(kind, SAMPLE[kind])
    assert result == [expected]
    assert type(result[0]) is type(expected)
    assert wire(bus) == [instruction_packet("v1", 2, READ, bytes([addr, WIDTH[kind]]))]


@pytest.mark.parametrize("foc, name, addr, kind, access", READABLE)
def test_sync_read_returns_one_value_per_id_in_the_order_given(rig, name, addr, kind, access):
    bus, controller, servos = rig
    servos[1].set(addr, SAMPLE[kind])
    servos[3].set(addr, OTHER_SAMPLE[kind])

    result = getattr(controller, f"sync_read_{name}")([3, 1])

    assert result == [read_value(kind, OTHER_SAMPLE[kind]), read_value(kind, SAMPLE[kind])]
    assert wire(bus) == [instruction_packet("v1", BROADCAST, SYNC_READ, bytes([addr, WIDTH[kind], 3, 1]))]


@pytest.mark.parametrize("foc, name, addr, kind, access", WRITABLE)
def test_write_stores_the_value_at_the_register_address_only(rig, name, addr, kind, access):
    bus, controller, servos = rig
    before = bytes([0x11]) * 256
    servos[2].set(0, before)

    assert getattr(controller, f"write_{name}")(2, value_of(kind, SAMPLE[kind])) is None

    data = SAMPLE[kind]
    assert wire(bus) == [instruction_packet("v1", 2, WRITE, bytes([addr]) + data)]
    assert bytes(servos[2].memory) == before[:addr] + data + before[addr + len(data):]


@pytest.mark.parametrize("foc, name, addr, kind, access", WRITABLE)
def test_sync_write_stores_each_value_in_its_servo(rig, name, addr, kind, access):
    bus, controller, servos = rig
    before = bytes([0x11]) * 256
    for servo in servos.values():
        servo.set(0, before)

    values = [value_of(kind, SAMPLE[kind]), value_of(kind, OTHER_SAMPLE[kind])]
    assert getattr(controller, f"sync_write_{name}")([3, 1], values) is None

    entries = bytes([3]) + SAMPLE[kind] + bytes([1]) + OTHER_SAMPLE[kind]
    assert wire(bus) == [instruction_packet("v1", BROADCAST, SYNC_WRITE, bytes([addr, WIDTH[kind]]) + entries)]
    assert servos[3].get(addr, WIDTH[kind]) == SAMPLE[kind]
    assert servos[1].get(addr, WIDTH[kind]) == OTHER_SAMPLE[kind]
    assert bytes(servos[2].memory) == before


def test_write_returns_none_when_the_reply_flags_an_error(rig):
    bus, controller, servos = rig
    bus.script(1, ErrorByte(0x20))
    assert controller.write_voltage_limit(1, 1.0) is None
    assert servos[1].get(10, 4) == h("00 00 80 3F")


# --- replies of the wrong width ---------------------------------------------------------


WRONG_WIDTHS = [
    pytest.param(FOC_2D, "id", 1, "01 01", id="2d-u8-long"),
    pytest.param(FOC_2D, "model_number", 2, "34", id="2d-u16-short"),
    pytest.param(FOC_2D, "voltage_limit", 4, "00 00", id="2d-f32-2"),
    pytest.param(FOC_2D, "voltage_limit", 4, "00 00 80 3F 00", id="2d-f32-5"),
    pytest.param(FOC_2D, "angle_d_gain", 4, "", id="2d-f32-empty"),
    pytest.param(FOC_2D, "angle_pid", 12, "00" * 13, id="2d-pid-13"),
    pytest.param(FOC_2D, "velocity_pid", 12, "00" * 11, id="2d-pid-11"),
    pytest.param(FOC_2D, "imu_acc", 12, "00 00 80 3F", id="2d-xyz-4"),
    pytest.param(FOC_3D, "id", 1, "", id="3d-u8-empty"),
    pytest.param(FOC_3D, "model_number", 2, "34 12 00", id="3d-u16-long"),
    pytest.param(FOC_3D, "voltage_limit", 4, "00 00 80", id="3d-f32-3"),
    pytest.param(FOC_3D, "top_current_phase_a", 4, "00 00 80 3F 00", id="3d-f32-5"),
    pytest.param(FOC_3D, "angle_pid", 12, "00" * 13, id="3d-pid-13"),
    pytest.param(FOC_3D, "velocity_pid", 12, "00" * 4, id="3d-pid-4"),
    pytest.param(FOC_3D, "goal_position", 12, "00" * 11, id="3d-disk-11"),
    pytest.param(FOC_3D, "present_position", 12, "00" * 13, id="3d-disk-13"),
]


@pytest.mark.parametrize("foc, name, width, reply", WRONG_WIDTHS)
def test_read_with_a_reply_of_the_wrong_width_raises_and_the_next_read_works(rig, name, width, reply):
    bus, controller, servos = rig
    bus.script(1, Params(h(reply)))

    with pytest.raises(RuntimeError) as raised:
        getattr(controller, f"read_{name}")(1)
    assert str(raised.value) == f"Unexpected reply length: expected {width} bytes, got {len(h(reply))}"
    assert len(getattr(controller, f"read_{name}")(1)) == 1


@pytest.mark.parametrize("foc, name, width, reply", WRONG_WIDTHS)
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
@pytest.mark.parametrize(
    "foc, name, addr",
    [pytest.param(FOC_2D, "motor_b_goal_position", 79, id="2d"),
     pytest.param(FOC_3D, "bottom_goal_position", 67, id="3d")],
)
def test_f32_write_sends_the_binary32_rounding_of_any_float_without_refusing_it(rig, name, addr, value, image):
    bus, controller, servos = rig
    assert getattr(controller, f"write_{name}")(1, value) is None
    assert wire(bus) == [instruction_packet("v1", 1, WRITE, bytes([addr]) + h(image))]
    assert servos[1].get(addr, 4) == h(image)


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
@pytest.mark.parametrize(
    "foc, name, addr",
    [pytest.param(FOC_2D, "motor_a_present_position", 83, id="2d"),
     pytest.param(FOC_3D, "top_present_hall", 160, id="3d")],
)
def test_f32_read_widens_the_image_exactly(rig, name, addr, image, expected):
    bus, controller, servos = rig
    servos[1].set(addr, h(image))
    assert getattr(controller, f"read_{name}")(1) == [expected]


def test_f32_read_keeps_the_sign_of_zero_and_returns_nan_without_error(rig):
    bus, controller, servos = rig
    servos[1].set(10, h("00 00 00 80"))
    servos[2].set(10, h("00 00 C0 7F"))
    zero, nan = controller.sync_read_voltage_limit([1, 2])
    assert zero == 0.0 and math.copysign(1.0, zero) == -1.0
    assert math.isnan(nan)


@pytest.mark.parametrize(
    "foc, name",
    [pytest.param(FOC_2D, "debug_float_2", id="2d"), pytest.param(FOC_3D, "velocity_low_pass_filter", id="3d")],
)
def test_f32_write_then_read_gives_the_binary32_value(rig, name):
    bus, controller, servos = rig
    getattr(controller, f"write_{name}")(2, 0.1)
    assert getattr(controller, f"read_{name}")(2) == [0.10000000149011612]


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


def test_pid_is_an_opaque_type_of_its_own_outside_the_module(rig, foc):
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
    assert type(foreign_pid(foc.other)) is not pid_type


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


def test_the_first_pids_of_racing_threads_share_one_class():
    """In a fresh interpreter, so that the threads race for the class's first use."""
    script = textwrap.dedent(
        """
        import sys
        import threading

        import motorbus
        from fakebus import REPLY_TIMEOUT, FakeBus

        sys.setswitchinterval(1e-6)
        for cls in (motorbus.Tarvix2dFocPyController, motorbus.Tarvix3dFocPyController):
            with FakeBus("v1") as bus:
                bus.add_servo(1)
                controller = cls(bus.path, 1_000_000, REPLY_TIMEOUT)
                start = threading.Barrier(8)
                pids = []

                def read():
                    start.wait()
                    pids.extend(controller.read_velocity_pid(1))

                threads = [threading.Thread(target=read) for _ in range(8)]
                for thread in threads:
                    thread.start()
                for thread in threads:
                    thread.join()
                print(len(pids), len({type(pid) for pid in pids}))
                del controller
        """
    )
    tests_dir = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([tests_dir, *sys.path]))
    output = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True, timeout=60)
    assert output.stdout.split() == ["8", "1", "8", "1"], output.stderr


@pytest.mark.parametrize(
    "foc, image, written",
    [
        pytest.param(FOC_2D, "00 00 80 3F 00 00 00 00 00 00 00 00",
                     "FF FF 01 0F 03 26 00 00 80 3F 00 00 00 00 00 00 00 00 07", id="2d"),
        pytest.param(FOC_3D, "00 00 80 3F 00 00 00 3F 00 00 00 00",
                     "FF FF 01 0F 03 26 00 00 80 3F 00 00 00 3F 00 00 00 00 C8", id="3d"),
    ],
)
def test_pid_read_and_write_send_the_exact_instructions(rig, image, written):
    bus, controller, servos = rig
    pid = pid_from(controller, servos[1], h(image))
    assert controller.write_angle_pid(1, pid) is None
    assert wire(bus, 2) == [h("FF FF 01 04 02 12 0C DA"), h(written)]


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


def test_pid_can_be_written_many_times_to_any_servo_and_controller_of_its_class(bus_v1, foc):
    servos = {servo_id: bus_v1.add_servo(servo_id) for servo_id in (1, 2, 3)}
    controller = foc.cls(bus_v1.path, 1_000_000, REPLY_TIMEOUT)
    pid = pid_from(controller, servos[1], SAMPLE["pid"])
    servos[1].set(18, bytes(12))  # the object keeps its own copy

    controller.write_velocity_pid(2, pid)
    controller.write_angle_pid(3, pid)
    del controller
    other = foc.cls(bus_v1.path, 1_000_000, REPLY_TIMEOUT)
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
    pytest.param(lambda foc: {}, "'dict' object", id="dict"),
    pytest.param(lambda foc: None, "'None'", id="none"),
    pytest.param(lambda foc: (1.0, 0.0, 0.0), "'tuple' object", id="tuple"),
    pytest.param(lambda foc: 1.0, "'float' object", id="float"),
    pytest.param(lambda foc: ns(p=1.0, i=0.0, d=0.0), "'SimpleNamespace' object", id="namespace"),
    pytest.param(lambda foc: foreign_pid(foc.other), "'Pid' object", id="other-foc-pid"),
    pytest.param(lambda foc: foreign_pid(motorbus.Tarvix2dBrizelPyController), "'Pid' object", id="2d-brizel-pid"),
    pytest.param(lambda foc: foreign_pid(motorbus.Tarvix3dBrizelPyController), "'Pid' object", id="3d-brizel-pid"),
]


@pytest.mark.parametrize("make, described", NOT_A_PID)
@pytest.mark.parametrize("register", ["velocity_pid", "angle_pid"])
def test_pid_write_refuses_anything_but_a_pid_of_its_class_and_sends_nothing(rig, foc, make, described, register):
    bus, controller, servos = rig
    value = make(foc)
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
    return [value_of(kind, SAMPLE[kind])] * count


SYNC_WRITES = [
    pytest.param(FOC_2D, "sync_write_voltage_limit", "f32", id="2d-f32"),
    pytest.param(FOC_2D, "sync_write_torque_enable", "u8", id="2d-u8"),
    pytest.param(FOC_2D, "sync_write_angle_pid", "pid", id="2d-pid"),
    pytest.param(FOC_3D, "sync_write_angle_d_gain", "f32", id="3d-f32"),
    pytest.param(FOC_3D, "sync_write_id", "u8", id="3d-u8"),
    pytest.param(FOC_3D, "sync_write_angle_pid", "pid", id="3d-pid"),
    pytest.param(FOC_3D, "sync_write_goal_position", "disk", id="3d-disk"),
]
# A value of the right shape whose conversion fails with a TypeError.
UNCONVERTIBLE = {"u8": 1.0, "f32": "1.0", "pid": {}, "disk": ns(top="1.0", middle=0.0, bottom=0.0)}


@pytest.mark.parametrize("foc, method, kind", SYNC_WRITES)
@pytest.mark.parametrize("id_count, value_count", [(2, 1), (1, 2), (2, 3), (0, 1), (1, 0)])
def test_sync_write_refuses_values_of_another_length_than_ids_and_sends_nothing(
        rig, method, kind, id_count, value_count):
    bus, controller, servos = rig
    values = sync_values(kind, controller, servos, value_count)
    bus.clear()
    with pytest.raises(ValueError):
        getattr(controller, method)([1, 2, 3][:id_count], values)
    assert_nothing_sent(bus)


@pytest.mark.parametrize("foc, method, kind", SYNC_WRITES)
def test_sync_write_converts_a_surplus_value_before_checking_the_lengths(rig, method, kind):
    bus, controller, servos = rig
    values = sync_values(kind, controller, servos, 1) + [UNCONVERTIBLE[kind]]
    bus.clear()
    with pytest.raises(TypeError):
        getattr(controller, method)([1], values)
    assert_nothing_sent(bus)


@pytest.mark.parametrize("foc, method, kind", SYNC_WRITES)
def test_sync_write_of_no_ids_and_no_values_sends_nothing(rig, method, kind):
    bus, controller, servos = rig
    assert getattr(controller, method)([], []) is None
    assert_nothing_sent(bus)


# Protocol 1.0 instructions carry at most 253 parameter bytes: 2 + ids * (1 + width).
@pytest.mark.parametrize(
    "foc, method, kind, most",
    [
        pytest.param(FOC_2D, "sync_write_debug_float_3", "f32", 50, id="2d-f32"),
        pytest.param(FOC_2D, "sync_write_system_check", "u8", 125, id="2d-u8"),
        pytest.param(FOC_2D, "sync_write_angle_pid", "pid", 19, id="2d-pid"),
        pytest.param(FOC_3D, "sync_write_velocity_out_ramp", "f32", 50, id="3d-f32"),
        pytest.param(FOC_3D, "sync_write_system_check", "u8", 125, id="3d-u8"),
        pytest.param(FOC_3D, "sync_write_angle_pid", "pid", 19, id="3d-pid"),
        pytest.param(FOC_3D, "sync_write_present_position", "disk", 19, id="3d-disk"),
    ],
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


@pytest.mark.parametrize(
    "foc, widest", [pytest.param(FOC_2D, "imu_gyro", id="2d"), pytest.param(FOC_3D, "goal_position", id="3d")]
)
def test_sync_read_fills_the_instruction_but_refuses_one_id_more(rig, widest):
    bus, controller, servos = rig
    with pytest.raises(ValueError):
        getattr(controller, f"sync_read_{widest}")([1] * 252)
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
