"""Sm40BlPyController, Sts3025BlPyController and Sts3215PyController on a fake
Feetech bus: the classes, their common methods, the configuration registers at
addresses 0x00 to 0x27 and the sign-magnitude offset and angle limits.

The three servos share one control table, except that the STS3215 has no
firmware version registers at addresses 0 and 1, so every test runs on each
class; cases that touch the firmware registers leave out the STS3215, and the
sweeps of values through a conversion the classes share run on the SM40BL alone.

Packets are checked byte for byte, either against hex dumps worked out by hand
or against the fake bus's own packet builder for the table-driven cases.
"""

import gc
import re
import time

import numpy
import pytest

import motorbus
from fakebus import (
    REPLY_TIMEOUT,
    FACTORY_RESET,
    PING,
    READ,
    REBOOT,
    SYNC_READ,
    SYNC_WRITE,
    WRITE,
    BadChecksum,
    ErrorByte,
    Extra,
    Params,
    Raw,
    Silent,
    Truncate,
    WrongId,
    instruction_packet,
)

SM40BL = motorbus.Sm40BlPyController
STS3025BL = motorbus.Sts3025BlPyController
STS3215 = motorbus.Sts3215PyController
CLASSES = [
    pytest.param(SM40BL, id="sm40bl"),
    pytest.param(STS3025BL, id="sts3025bl"),
    pytest.param(STS3215, id="sts3215"),
]
# The classes share their conversions: the sweeps of values through one run on the
# first class only, which keeps the three-class run short.
on_one_class = pytest.mark.parametrize("Controller", CLASSES[:1])
# STS3215 lacks these two, at addresses 0 and 1; the other classes' tables are the same.
FIRMWARE_REGISTERS = {"firmware_main_version", "firmware_sub_version"}
WITH_FIRMWARE_REGISTERS = {SM40BL, STS3025BL}

BROADCAST = 0xFE
h = bytes.fromhex

OUT_OF_RANGE = r"^out of range integral type conversion attempted$"

# name, address, width in bytes, writable, converted as a sign-magnitude offset
REGISTERS = [
    ("firmware_main_version", 0, 1, False, False),
    ("firmware_sub_version", 1, 1, False, False),
    ("model", 3, 2, False, False),
    ("id", 5, 1, True, False),
    ("baudrate", 6, 1, True, False),
    ("return_delay_time", 7, 1, True, False),
    ("response_status_level", 8, 1, True, False),
    ("min_angle_limit", 9, 2, True, True),
    ("max_angle_limit", 11, 2, True, True),
    ("max_temperature_limit", 13, 1, True, False),
    ("max_voltage_limit", 14, 1, True, False),
    ("min_voltage_limit", 15, 1, True, False),
    ("max_torque_limit", 16, 2, True, False),
    ("phase", 18, 1, True, False),
    ("unloading_condition", 19, 1, True, False),
    ("led_alarm_condition", 20, 1, True, False),
    ("p_coefficient", 21, 1, True, False),
    ("d_coefficient", 22, 1, True, False),
    ("i_coefficient", 23, 1, True, False),
    ("minimum_startup_force", 24, 2, True, False),
    ("cw_dead_zone", 26, 1, True, False),
    ("ccw_dead_zone", 27, 1, True, False),
    ("protection_current", 28, 2, True, False),
    ("angular_resolution", 30, 1, True, False),
    ("offset", 31, 2, True, True),
    ("mode", 33, 1, True, False),
    ("protective_torque", 34, 1, True, False),
    ("protection_time", 35, 1, True, False),
    ("overload_torque", 36, 1, True, False),
    ("speed_closed_loop_p_coefficient", 37, 1, True, False),
    ("over_current_protection_time", 38, 1, True, False),
    ("velocity_closed_loop_i_coefficient", 39, 1, True, False),
]
# The registers from 0x28 onwards, whose behaviour test_feetech_sts_sm_control.py covers.
CONTROL_REGISTER_NAMES = {
    "torque_enable", "acceleration", "goal_position", "goal_time", "goal_speed", "torque_limit",
    "lock", "present_position", "present_speed", "present_load", "present_voltage",
    "present_temperature", "status", "moving", "present_current", "maximum_acceleration",
}
TYPE_NAME = {1: "u8", 2: "u16"}

# A value per width whose bytes differ, so a wrong width or byte order shows.
SAMPLE = {1: 0xA7, 2: 0xBEEF}
OTHER_SAMPLE = {1: 0x3C, 2: 0x1234}



def touches_firmware_registers(values):
    return any(isinstance(value, str) and any(register in value for register in FIRMWARE_REGISTERS)
               for value in values)


def across_classes(cases):
    """Each case once per class, with the class first, leaving out the firmware
    registers' cases on the class that lacks them."""
    crossed = []
    for controller in CLASSES:
        (cls,) = controller.values
        for case in cases:
            if cls not in WITH_FIRMWARE_REGISTERS and touches_firmware_registers(case.values):
                continue
            crossed.append(pytest.param(cls, *case.values, id=f"{controller.id}-{case.id}", marks=case.marks))
    return crossed


def register_names(cls):
    """The configuration registers `cls` has."""
    names = {row[0] for row in REGISTERS}
    return names if cls in WITH_FIRMWARE_REGISTERS else names - FIRMWARE_REGISTERS


ALL = across_classes([pytest.param(*row, id=row[0]) for row in REGISTERS])
WRITABLE = across_classes([pytest.param(*row, id=row[0]) for row in REGISTERS if row[3]])
SIGN_MAGNITUDE = [
    pytest.param("offset", 31, id="offset"),
    pytest.param("min_angle_limit", 9, id="min_angle_limit"),
    pytest.param("max_angle_limit", 11, id="max_angle_limit"),
]


def packet(servo_id, instruction, params=b""):
    return instruction_packet("feetech", servo_id, instruction, params)


def plain(verb, name, converted):
    """The method that moves the register's bytes unchanged: the `raw_` form on converted registers."""
    return f"{verb}_raw_{name}" if converted else f"{verb}_{name}"


def le(value, width):
    return value.to_bytes(width, "little")


def checksum_line(reply):
    """The line a status packet with a bad checksum leaves on standard output."""
    computed = ~sum(reply[2:-1]) & 0xFF
    return f"read crc: {reply[-1]}, computed crc: {computed} data: {list(reply)}\n"


def wire(bus, count=1):
    """The instruction packets of the calls just made, once the bus has gone quiet."""
    bus.wait_for_packets(count)
    bus.wait_quiet()
    return list(bus.packets)


def assert_nothing_sent(bus):
    bus.wait_quiet()
    assert bus.packets == []



@pytest.fixture(params=CLASSES)
def Controller(request):
    """The class under test; a test parametrized on `Controller` itself picks it instead."""
    return request.param


@pytest.fixture
def rig(bus_feetech, Controller):
    servos = {servo_id: bus_feetech.add_servo(servo_id) for servo_id in (1, 2, 3)}
    controller = Controller(bus_feetech.path, 1_000_000, REPLY_TIMEOUT)
    yield bus_feetech, controller, servos
    del controller


# --- the class ---------------------------------------------------------------------


def test_class_docstring_module_and_signature(Controller):
    assert Controller.__doc__ == ""
    assert Controller.__text_signature__ == "(serial_port, baudrate, timeout)"
    assert Controller.__module__ == "builtins"


def test_class_cannot_be_subclassed(Controller):
    with pytest.raises(TypeError):
        type("Sub", (Controller,), {})


@pytest.mark.parametrize(
    "cls, name, follows",
    [
        (SM40BL, "Sm40BlPyController", "Xl430PyController"),
        (STS3025BL, "Sts3025BlPyController", "Sm40BlPyController"),
        (STS3215, "Sts3215PyController", "Sts3025BlPyController"),
    ],
    ids=["sm40bl", "sts3025bl", "sts3215"],
)
def test_class_is_exported_under_its_own_name_right_after_the_class_before_it(cls, name, follows):
    assert (cls.__name__, cls.__qualname__) == (name, name)
    assert getattr(motorbus, name) is cls
    assert motorbus.__all__.index(name) == motorbus.__all__.index(follows) + 1


@pytest.mark.parametrize(
    "Controller, owner",
    [
        pytest.param(mine.values[0], other.values[0], id=f"{mine.id}-given-to-{other.id}")
        for mine in CLASSES for other in CLASSES if mine is not other
    ],
)
@pytest.mark.parametrize(
    "call",
    [
        lambda method, controller: method.read_model(controller, 1),
        lambda method, controller: method.ping(controller, 1),
        lambda method, controller: method.sync_write_raw_max_angle_limit(controller, [1], [1]),
    ],
    ids=["read_model", "ping", "sync_write_raw_max_angle_limit"],
)
def test_a_method_refuses_an_instance_of_a_sibling_class_and_sends_nothing(
        rig, Controller, owner, call):
    bus, controller, servos = rig
    with pytest.raises(TypeError) as raised:
        call(owner, controller)
    assert owner.__name__ in str(raised.value) and Controller.__name__ in str(raised.value)
    assert_nothing_sent(bus)
    assert controller.ping(1) is True


def test_sts3215_has_no_firmware_version_registers_but_raw_data_still_reaches_them(bus_feetech):
    bus_feetech.add_servo(1).set(0, h("03 0A"))
    controller = STS3215(bus_feetech.path, 1_000_000, REPLY_TIMEOUT)
    for name in FIRMWARE_REGISTERS:
        for verb in ("read", "write", "sync_read", "sync_write"):
            for raw in ("", "_raw"):
                assert not hasattr(STS3215, f"{verb}{raw}_{name}")
        with pytest.raises(AttributeError):
            getattr(controller, f"read_{name}")
    assert_nothing_sent(bus_feetech)
    assert controller.read_raw_data(1, 0, 2) == [3, 10]
    assert wire(bus_feetech) == [h("FF FF 01 04 02 00 02 F6")]


def test_constructing_a_controller_sends_nothing(bus_feetech, Controller):
    bus_feetech.add_servo(1)
    controller = Controller(serial_port=bus_feetech.path, timeout=REPLY_TIMEOUT, baudrate=1_000_000)
    assert_nothing_sent(bus_feetech)
    assert controller.ping(1) is True


def test_a_held_port_cannot_be_opened_twice_until_its_controller_is_freed(bus_feetech, Controller):
    bus_feetech.add_servo(1)
    first = Controller(bus_feetech.path, 1_000_000, REPLY_TIMEOUT)
    with pytest.raises(OSError):
        Controller(bus_feetech.path, 1_000_000, REPLY_TIMEOUT)
    del first
    gc.collect()
    assert Controller(bus_feetech.path, 1_000_000, REPLY_TIMEOUT).ping(1) is True


@pytest.mark.parametrize(
    "args, error, message",
    [
        ((b"/dev/null", 1_000_000, REPLY_TIMEOUT), TypeError, r"^argument 'serial_port'"),
        ((None, 4294967296, REPLY_TIMEOUT), TypeError, r"^argument 'serial_port'"),
        ((".", 4294967296, REPLY_TIMEOUT), OverflowError, None),
        ((".", -1, REPLY_TIMEOUT), OverflowError, None),
        ((".", 1.5, REPLY_TIMEOUT), TypeError, r"^argument 'baudrate'"),
        ((".", 1_000_000, "0.1"), TypeError, r"^argument 'timeout'"),
    ],
    ids=["bytes-port", "port-before-baudrate", "baudrate-too-big", "negative-baudrate",
         "float-baudrate", "text-timeout"],
)
def test_constructor_reports_the_first_bad_argument(Controller, args, error, message):
    with pytest.raises(error, match=message):
        Controller(*args)


@pytest.mark.parametrize("timeout", [-1e-40, 1e20, float("nan")], ids=["negative", "too-long", "nan"])
def test_constructor_refuses_an_unrepresentable_timeout_without_opening_the_port(bus_feetech, Controller, timeout):
    bus_feetech.add_servo(1)
    with pytest.raises(ValueError):
        Controller(bus_feetech.path, 1_000_000, timeout)
    # The port was never held: a valid controller opens it at once.
    assert Controller(bus_feetech.path, 1_000_000, REPLY_TIMEOUT).ping(1) is True


def test_constructor_accepts_a_str_subclass_as_the_port(bus_feetech, Controller):
    bus_feetech.add_servo(1)

    class Path(str):
        pass

    assert Controller(Path(bus_feetech.path), 4294967295, REPLY_TIMEOUT).ping(1) is True


def test_register_methods_exist_for_exactly_the_control_table(Controller):
    names = set()
    for attribute in dir(Controller):
        for prefix in ("sync_read_raw_", "sync_write_raw_", "read_raw_", "write_raw_",
                       "sync_read_", "sync_write_", "read_", "write_"):
            if attribute.startswith(prefix):
                names.add(attribute[len(prefix):])
                break
    names -= {"data"}  # read_raw_data and friends
    assert names == register_names(Controller) | CONTROL_REGISTER_NAMES


@pytest.mark.parametrize(
    "method, signature",
    [
        ("ping", "($self, id)"),
        ("reboot", "($self, id)"),
        ("factory_reset", "($self, id, conserve_id_only=True, conserve_id_and_baudrate=True)"),
        ("read_raw_data", "($self, id, addr, length)"),
        ("write_raw_data", "($self, id, addr, data)"),
        ("sync_read_raw_data", "($self, ids, addr, length)"),
        ("sync_write_raw_data", "($self, ids, addr, data)"),
    ],
)
def test_common_method_carries_its_signature_and_nothing_else(Controller, method, signature):
    assert getattr(Controller, method).__text_signature__ == signature
    assert getattr(Controller, method).__doc__ is None


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda c: c.read_model(), r"^{cls}\.read_model\(\) missing 1 required positional "
                                   r"argument: 'id'$"),
        (lambda c: c.read_model(1, 2), r"^{cls}\.read_model\(\) takes 1 positional arguments "
                                       r"but 2 were given$"),
        (lambda c: c.read_model(1, id=1), r"^{cls}\.read_model\(\) got multiple values for "
                                          r"argument 'id'$"),
        (lambda c: c.read_model(servo=1), r"^{cls}\.read_model\(\) got an unexpected keyword "
                                          r"argument 'servo'$"),
        (lambda c: c.sync_write_max_torque_limit(), r"^{cls}\.sync_write_max_torque_limit\(\) "
                                                    r"missing 2 required positional arguments: 'ids' and 'values'$"),
    ],
    ids=["missing", "too-many", "twice", "unknown-keyword", "missing-two"],
)
def test_argument_parsing_errors_name_the_class_and_send_nothing(rig, Controller, call, message):
    bus, controller, servos = rig
    with pytest.raises(TypeError, match=message.replace("{cls}", re.escape(Controller.__name__))):
        call(controller)
    assert_nothing_sent(bus)


# --- ping and reboot ---------------------------------------------------------------


@pytest.mark.parametrize(
    "method, wire_bytes", [("ping", "FF FF 01 02 01 FB"), ("reboot", "FF FF 01 02 08 F4")]
)
def test_ping_and_reboot_send_the_exact_instruction_and_return_true(rig, method, wire_bytes):
    bus, controller, servos = rig
    assert getattr(controller, method)(1) is True
    assert wire(bus) == [h(wire_bytes)]
    assert servos[1].rebooted == (1 if method == "reboot" else 0)


@pytest.mark.parametrize("method, instruction", [("ping", PING), ("reboot", REBOOT)])
def test_ping_and_reboot_of_an_absent_id_return_false(rig, method, instruction):
    bus, controller, servos = rig
    assert getattr(controller, method)(9) is False
    assert wire(bus) == [packet(9, instruction)]


@pytest.mark.parametrize("method", ["ping", "reboot"])
@pytest.mark.parametrize(
    "fault",
    [Silent(), BadChecksum(), WrongId(5), Truncate(5), Raw(h("FF FF 01"))],
    ids=["silent", "bad-checksum", "wrong-id", "truncated", "short"],
)
def test_ping_and_reboot_return_false_on_a_bad_reply_and_then_work(rig, method, fault):
    bus, controller, servos = rig
    bus.script(1, fault)
    assert getattr(controller, method)(1) is False
    assert getattr(controller, method)(1) is True


@pytest.mark.parametrize("method", ["ping", "reboot"])
def test_ping_and_reboot_accept_a_reply_of_any_length(rig, method):
    bus, controller, servos = rig
    bus.script(1, Params(h("2C 01 05")))
    assert getattr(controller, method)(1) is True


@pytest.mark.parametrize("method", ["ping", "reboot"])
@pytest.mark.parametrize("error", [0x01, 0x20, 0xFF])
def test_ping_and_reboot_count_a_reply_with_alarm_bits_as_an_answer(rig, method, error):
    bus, controller, servos = rig
    bus.script(1, ErrorByte(error))
    assert getattr(controller, method)(1) is True


def test_ping_of_the_broadcast_id_is_not_answered_by_a_servo_replying_with_its_own_id(rig):
    bus, controller, servos = rig
    # Every servo answers a broadcast ping, each under its own id.
    assert controller.ping(BROADCAST) is False
    assert bus.wait_for_packets(1) == [h("FF FF FE 02 01 FE")]
    assert controller.ping(2) is True


def test_ping_raises_when_input_never_stops_arriving_and_sends_nothing(rig):
    bus, controller, servos = rig
    stream = bus.stream(5.0, b"\x55" * 4, 0.0005)
    try:
        # The pty hands bytes on a little after they are written: wait for a run of
        # them, so the first look at the input already finds some.
        while len(bus.sent) < 80:
            time.sleep(0.001)
        with pytest.raises(RuntimeError, match=r"^Timeout error$"):
            controller.ping(1)
    finally:
        stream.stop()
    assert bus.packets == []
    # Once the input stops, the next call drains what is left and goes through.
    assert controller.ping(1) is True


# --- checksum diagnostic ---------------------------------------------------------------


def test_ping_with_a_bad_checksum_returns_false_and_prints_one_diagnostic_line(rig, capfd):
    bus, controller, servos = rig
    bus.script(1, Raw(h("FF FF 01 02 00 00")))
    assert controller.ping(1) is False
    assert capfd.readouterr().out == "read crc: 0, computed crc: 252 data: [255, 255, 1, 2, 0, 0]\n"
    assert controller.ping(1) is True
    assert capfd.readouterr().out == ""


def test_read_with_a_bad_checksum_raises_and_prints_that_reply(rig, capfd):
    bus, controller, servos = rig
    servos[1].set(5, b"\x07")
    bus.script(1, BadChecksum())
    with pytest.raises(RuntimeError, match=r"^Checksum error$"):
        controller.read_id(1)
    assert capfd.readouterr().out == checksum_line(h("FF FF 01 03 00 07 F4")[:-1] + b"\x0B")
    assert controller.read_id(1) == [7]
    assert capfd.readouterr().out == ""


@pytest.mark.parametrize(
    "fault", [Silent(), WrongId(5), Truncate(5)], ids=["silent", "wrong-id", "truncated"]
)
def test_other_bad_replies_print_nothing(rig, capfd, fault):
    bus, controller, servos = rig
    bus.script(1, fault)
    with pytest.raises(RuntimeError):
        controller.read_id(1)
    assert capfd.readouterr().out == ""


# --- factory reset -------------------------------------------------------------------


@pytest.mark.parametrize(
    "args, kwargs",
    [
        ((False, False), {}),
        ((), {"conserve_id_only": False, "conserve_id_and_baudrate": False}),
        ((), {"conserve_id_and_baudrate": False, "conserve_id_only": False}),
        ((numpy.bool_(False), numpy.bool_(False)), {}),
    ],
    ids=["positional", "keywords", "keywords-reversed", "numpy-bools"],
)
def test_factory_reset_keeping_nothing_sends_the_reset_without_an_option(rig, args, kwargs):
    bus, controller, servos = rig
    assert controller.factory_reset(1, *args, **kwargs) is None
    assert wire(bus) == [h("FF FF 01 02 06 F6")]
    assert servos[1].factory_resets == [None]


@pytest.mark.parametrize(
    "args, kwargs",
    [
        ((), {}),
        ((True, False), {}),
        ((False, True), {}),
        ((True, True), {}),
        ((), {"conserve_id_only": False}),
        ((), {"conserve_id_and_baudrate": False}),
        ((numpy.bool_(True), False), {}),
    ],
    ids=["defaults", "keep-id", "keep-id-and-baud", "keep-both", "kw-keep-id-and-baud", "kw-keep-id",
         "numpy-true"],
)
def test_factory_reset_keeping_anything_is_not_supported_and_sends_nothing(rig, args, kwargs):
    bus, controller, servos = rig
    with pytest.raises(RuntimeError, match=r"^Operation not supported$"):
        controller.factory_reset(1, *args, **kwargs)
    assert_nothing_sent(bus)
    assert servos[1].factory_resets == []
    assert controller.ping(1) is True


@pytest.mark.parametrize(
    "args, kwargs, message",
    [
        ((0, 0), {}, r"^argument 'conserve_id_only': 'int' object is not an instance of 'bool'$"),
        ((None, False), {}, r"^argument 'conserve_id_only': 'None' is not an instance of 'bool'$"),
        ((False,), {"conserve_id_and_baudrate": 1},
         r"^argument 'conserve_id_and_baudrate': 'int' object is not an instance of 'bool'$"),
        ((), {"conserve_id_only": "no"}, r"^argument 'conserve_id_only': 'str' object"),
    ],
    ids=["ints", "none", "int-second", "text"],
)
def test_factory_reset_flags_must_be_bools(rig, args, kwargs, message):
    bus, controller, servos = rig
    with pytest.raises(TypeError, match=message):
        controller.factory_reset(1, *args, **kwargs)
    assert_nothing_sent(bus)


@pytest.mark.parametrize(
    "servo_id, fault, message",
    [
        (9, None, "Operation timed out"),
        (1, Silent(), "Operation timed out"),
        (1, BadChecksum(), "Checksum error"),
        (1, WrongId(5), "Parsing error"),
    ],
    ids=["absent", "silent", "bad-checksum", "wrong-id"],
)
def test_factory_reset_without_a_valid_reply_raises_and_the_controller_stays_usable(
        rig, servo_id, fault, message):
    bus, controller, servos = rig
    if fault:
        bus.script(servo_id, fault)
    with pytest.raises(RuntimeError) as raised:
        controller.factory_reset(servo_id, False, False)
    assert str(raised.value) == message
    assert controller.ping(1) is True


def test_factory_reset_ignores_alarm_bits_in_the_reply(rig):
    bus, controller, servos = rig
    bus.script(1, ErrorByte(0x24))
    assert controller.factory_reset(1, False, False) is None


# --- raw data: one servo -------------------------------------------------------------------


def test_read_raw_data_sends_the_exact_instruction_and_returns_ints(rig):
    bus, controller, servos = rig
    servos[1].set(5, b"\x01")
    result = controller.read_raw_data(1, 5, 1)
    assert result == [1] and type(result) is list
    assert wire(bus) == [h("FF FF 01 04 02 05 01 F2")]


@pytest.mark.parametrize(
    "length, reply, expected",
    [(0, None, []), (1, b"\x01\x02\x03", [1, 2, 3]), (4, b"", [])],
    ids=["length-0", "longer-reply", "empty-reply"],
)
def test_read_raw_data_returns_whatever_the_reply_carries(rig, length, reply, expected):
    bus, controller, servos = rig
    if reply is not None:
        bus.script(1, Params(reply))
    assert controller.read_raw_data(1, 100, length) == expected
    assert wire(bus) == [packet(1, READ, bytes([100, length]))]


def test_write_raw_data_sends_the_exact_instruction(rig):
    bus, controller, servos = rig
    assert controller.write_raw_data(1, 0x28, [1]) is None
    assert wire(bus) == [h("FF FF 01 04 03 28 01 CE")]
    assert servos[1].get(0x28, 1) == b"\x01"


def test_write_raw_data_of_no_bytes_sends_the_address_alone(rig):
    bus, controller, servos = rig
    controller.write_raw_data(1, 0x28, [])
    assert wire(bus) == [h("FF FF 01 03 03 28 D0")]


def test_write_raw_data_reaches_addresses_no_register_method_covers(rig):
    bus, controller, servos = rig
    controller.write_raw_data(1, 50, [1, 2, 3, 4, 5])
    assert servos[1].get(50, 5) == bytes([1, 2, 3, 4, 5])
    assert controller.read_raw_data(1, 2, 1) == [0]


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda c: c.write_raw_data(1, 0x28, (1,)), TypeError,
         r"^argument 'data': 'tuple' object is not an instance of 'list'$"),
        (lambda c: c.write_raw_data(1, 0x28, b"\x01"), TypeError, r"^argument 'data'"),
        (lambda c: c.write_raw_data(1, 0x28, [1, 256]), OverflowError, OUT_OF_RANGE),
        (lambda c: c.write_raw_data(300, 0x28, (1,)), OverflowError, OUT_OF_RANGE),
        (lambda c: c.write_raw_data(1, 0x28, [1, "2"]), TypeError, None),
        (lambda c: c.read_raw_data(1, 0, 256), OverflowError, OUT_OF_RANGE),
        (lambda c: c.read_raw_data(1, 256, 1), OverflowError, OUT_OF_RANGE),
        (lambda c: c.read_raw_data("1", 0, 1), TypeError, r"^argument 'id'"),
    ],
    ids=["tuple-data", "bytes-data", "byte-overflow", "id-before-data", "text-element",
         "length-overflow", "addr-overflow", "text-id"],
)
def test_raw_data_argument_errors_send_nothing(rig, call, error, message):
    bus, controller, servos = rig
    with pytest.raises(error, match=message):
        call(controller)
    assert_nothing_sent(bus)


@pytest.mark.parametrize(
    "method, fault, message",
    [
        ("read", Silent(), "Operation timed out"),
        ("read", WrongId(2), "Parsing error"),
        ("read", BadChecksum(), "Checksum error"),
        ("write", Silent(), "Operation timed out"),
        ("write", WrongId(2), "Parsing error"),
    ],
)
def test_raw_data_on_a_bad_reply_raises_and_the_controller_stays_usable(rig, method, fault, message):
    bus, controller, servos = rig
    bus.script(1, fault)
    call = {"read": lambda: controller.read_raw_data(1, 5, 1), "write": lambda: controller.write_raw_data(1, 5, [1])}
    with pytest.raises(RuntimeError) as raised:
        call[method]()
    assert str(raised.value) == message
    assert controller.read_raw_data(1, 5, 1) == [1 if method == "write" else 0]


# --- raw data: several servos ------------------------------------------------------------------


def test_sync_read_raw_data_sends_the_exact_instruction_and_returns_bytes(rig):
    bus, controller, servos = rig
    servos[1].set(0x38, h("00 08"))
    servos[2].set(0x38, h("00 04"))
    result = controller.sync_read_raw_data([1, 2], 0x38, 2)
    assert result == [h("00 08"), h("00 04")]
    assert all(type(item) is bytes for item in result)
    assert wire(bus) == [h("FF FF FE 06 82 38 02 01 02 3C")]


def test_sync_read_raw_data_of_no_ids_still_sends_the_instruction(rig):
    bus, controller, servos = rig
    assert controller.sync_read_raw_data([], 0x38, 2) == []
    assert wire(bus) == [h("FF FF FE 04 82 38 02 41")]


def test_sync_read_raw_data_keeps_each_reply_length_and_the_id_order(rig):
    bus, controller, servos = rig
    servos[3].set(10, h("33 33"))
    bus.script(1, Params(h("11")))
    assert controller.sync_read_raw_data([3, 1], 10, 2) == [h("33 33"), h("11")]


@pytest.mark.parametrize(
    "ids, fault, message",
    [([1, 2], Silent(), "Operation timed out"), ([1, 2, 3], WrongId(7), "Parsing error")],
    ids=["silent", "wrong-id"],
)
def test_sync_read_raw_data_fails_as_a_whole_and_the_controller_stays_usable(rig, ids, fault, message):
    bus, controller, servos = rig
    bus.script(2, fault)
    with pytest.raises(RuntimeError) as raised:
        controller.sync_read_raw_data(ids, 0, 1)
    assert str(raised.value) == message
    assert controller.sync_read_raw_data([1, 2], 0, 1) == [b"\x00", b"\x00"]


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda c: c.sync_read_raw_data((1, 2), 300, 1), TypeError,
         r"^argument 'ids': 'tuple' object is not an instance of 'list'$"),
        (lambda c: c.sync_read_raw_data([1, 300], "x", 1), TypeError, r"^argument 'addr'"),
        (lambda c: c.sync_read_raw_data([1, 300], 0, 1), OverflowError, OUT_OF_RANGE),
    ],
    ids=["ids-first", "elements-last", "element-overflow"],
)
def test_sync_read_raw_data_argument_errors_send_nothing(rig, call, error, message):
    bus, controller, servos = rig
    with pytest.raises(error, match=message):
        call(controller)
    assert_nothing_sent(bus)


@pytest.mark.parametrize("kind", [list, tuple, bytes, bytearray])
def test_sync_write_raw_data_sends_the_exact_instruction_for_any_byte_sequence(rig, kind):
    bus, controller, servos = rig
    assert controller.sync_write_raw_data([1, 2], 0x2A, [kind([0, 8]), kind([0, 4])]) is None
    assert wire(bus) == [h("FF FF FE 0A 83 2A 02 01 00 08 02 00 04 39")]
    assert servos[1].get(0x2A, 2) == h("00 08")
    assert servos[2].get(0x2A, 2) == h("00 04")


@pytest.mark.parametrize(
    "ids, addr, data, error, message",
    [
        ([1, 2], 0x2A, [[1], [2, 3]], ValueError, None),
        ([1, 2], 0x2A, [[1, 2, 3], [4]], ValueError, None),
        ([1, 2], 0x2A, [[1]], ValueError, None),
        ([1], 0x2A, [[1], [2]], ValueError, None),
        ([1], 0x2A, ["ab"], TypeError, r"^(?!argument)"),
        ([1], 0x2A, [5], TypeError, r"^'int' object is not an instance of 'Sequence'$"),
        ([1], 0x2A, [[256]], OverflowError, OUT_OF_RANGE),
        ([1], 300, (1,), OverflowError, OUT_OF_RANGE),
        ([300], 0x2A, (1,), TypeError, r"^argument 'data': 'tuple' object is not an instance of 'list'$"),
    ],
    ids=["second-longer", "second-shorter", "fewer-entries", "more-entries", "text-entry", "int-entry",
         "byte-overflow", "addr-before-data", "data-before-id-elements"],
)
def test_sync_write_raw_data_refuses_bad_data_and_sends_nothing(rig, ids, addr, data, error, message):
    bus, controller, servos = rig
    with pytest.raises(error, match=message):
        controller.sync_write_raw_data(ids, addr, data)
    assert_nothing_sent(bus)
    assert controller.ping(1) is True


def test_sync_write_raw_data_of_no_ids_and_no_data_sends_nothing(rig):
    bus, controller, servos = rig
    assert controller.sync_write_raw_data([], 0x2A, []) is None
    assert_nothing_sent(bus)


# --- the 253 parameter bytes of one instruction ------------------------------------------


def test_write_raw_data_fills_an_instruction_but_no_further(rig):
    bus, controller, servos = rig
    with pytest.raises(ValueError):
        controller.write_raw_data(1, 0, [0x5A] * 253)
    assert_nothing_sent(bus)

    controller.write_raw_data(1, 0, [0x5A] * 252)
    (sent,) = wire(bus)
    assert sent == packet(1, WRITE, b"\x00" + bytes([0x5A]) * 252)
    assert sent[3] == 0xFF
    assert servos[1].get(0, 252) == bytes([0x5A]) * 252


def test_sync_read_raw_data_fills_an_instruction_but_no_further(rig):
    bus, controller, servos = rig
    with pytest.raises(ValueError):
        controller.sync_read_raw_data([1] * 252, 5, 1)
    assert_nothing_sent(bus)

    assert controller.sync_read_raw_data([1] * 251, 5, 1) == [b"\x00"] * 251
    (sent,) = wire(bus)
    assert sent[3] == 0xFF and len(sent) == 259


@pytest.mark.parametrize(
    "ids, entry_length",
    [([1] * 126, 1), ([1], 251), ([1, 2], 125)],
    ids=["many-ids", "one-long-entry", "two-long-entries"],
)
def test_sync_write_raw_data_too_long_for_one_instruction_sends_nothing(rig, ids, entry_length):
    bus, controller, servos = rig
    with pytest.raises(ValueError):
        controller.sync_write_raw_data(ids, 0, [[7] * entry_length] * len(ids))
    assert_nothing_sent(bus)


@pytest.mark.parametrize(
    "ids, entry_length",
    [([1] * 124 + [2], 1), ([2], 250), ([1, 2], 124)],
    ids=["many-ids", "one-long-entry", "two-long-entries"],
)
def test_sync_write_raw_data_that_just_fits_is_sent(rig, ids, entry_length):
    bus, controller, servos = rig
    entries = [bytes([position + 1]) * entry_length for position in range(len(ids))]
    controller.sync_write_raw_data(ids, 0, entries)
    (sent,) = wire(bus)
    body = b"".join(bytes([servo_id]) + entry for servo_id, entry in zip(ids, entries))
    assert sent == packet(BROADCAST, SYNC_WRITE, bytes([0, entry_length]) + body)
    assert servos[2].get(0, entry_length) == entries[-1]


@pytest.mark.parametrize(
    "method, count, value, length_byte, size",
    [("sync_write_max_temperature_limit", 125, 70, 0xFE, 258), ("sync_write_max_torque_limit", 83, 1000, 0xFD, 257)],
    ids=["u8", "u16"],
)
def test_register_sync_write_fills_an_instruction_but_no_further(rig, method, count, value, length_byte, size):
    bus, controller, servos = rig
    with pytest.raises(ValueError):
        getattr(controller, method)([2] * (count + 1), [value] * (count + 1))
    assert_nothing_sent(bus)

    getattr(controller, method)([2] * count, [value] * count)
    (sent,) = wire(bus)
    assert (sent[3], len(sent)) == (length_byte, size)


# --- configuration registers: method table ------------------------------------------------


@pytest.mark.parametrize("Controller, name, addr, width, writable, converted", ALL)
def test_register_has_exactly_its_methods_with_their_docstrings(Controller, name, addr, width, writable, converted):
    type_name = TYPE_NAME[width]
    forms = [("read", "id", "Read"), ("sync_read", "ids", "Sync read")]
    if writable:
        forms += [("write", "id, value", "Write"), ("sync_write", "ids, values", "Sync write")]
    expected = {}
    for verb, params, operation in forms:
        line = f"{operation} register *$name* (addr: $addr, type: {type_name})"
        # A plain register's reads carry their signature alone.
        bare = verb in ("read", "sync_read") and not converted
        expected[f"{verb}_{name}"] = (f"($self, {params})", None if bare else line)
        if converted:
            expected[f"{verb}_raw_{name}"] = (
                f"($self, {params})", f"{operation} raw register *$name* (addr: $addr, type: {type_name})"
            )

    for method_name, (signature, doc) in expected.items():
        method = getattr(Controller, method_name)
        assert (method.__text_signature__, method.__doc__) == (signature, doc), method_name

    every_form = {f"{verb}{raw}_{name}" for verb in ("read", "write", "sync_read", "sync_write")
                  for raw in ("", "_raw")}
    for method_name in every_form - expected.keys():
        assert not hasattr(Controller, method_name), method_name


# --- configuration registers: single reads -------------------------------------------------


@pytest.mark.parametrize("Controller, name, addr, width, writable, converted", ALL)
def test_read_fetches_the_register_width_at_its_address(rig, name, addr, width, writable, converted):
    bus, controller, servos = rig
    servos[2].set(0, bytes((i * 37 + 0x91) & 0xFF for i in range(256)))

    result = getattr(controller, plain("read", name, converted))(2)

    assert type(result) is list
    assert result == [int.from_bytes(servos[2].get(addr, width), "little")]
    assert wire(bus) == [packet(2, READ, bytes([addr, width]))]


@pytest.mark.parametrize(
    "Controller, method, servo_id, addr, memory, wire_bytes, expected",
    across_classes([pytest.param(*case, id=case[0]) for case in [
        ("read_id", 3, 5, "03", "FF FF 03 04 02 05 01 F0", [3]),
        ("read_model", 1, 3, "2C 01", "FF FF 01 04 02 03 02 F3", [300]),
        ("read_velocity_closed_loop_i_coefficient", 1, 39, "09", "FF FF 01 04 02 27 01 D0", [9]),
        ("read_firmware_main_version", 1, 0, "04", "FF FF 01 04 02 00 01 F7", [4]),
        ("read_max_torque_limit", 1, 16, "FF FF", "FF FF 01 04 02 10 02 E6", [65535]),
        ("read_mode", 1, 33, "FF", "FF FF 01 04 02 21 01 D6", [255]),
    ]]),
)
def test_read_sends_the_exact_instruction_and_decodes_the_reply(
        rig, method, servo_id, addr, memory, wire_bytes, expected):
    bus, controller, servos = rig
    servos[servo_id].set(addr, h(memory))
    assert getattr(controller, method)(servo_id) == expected
    assert wire(bus) == [h(wire_bytes)]


def test_read_by_keyword_and_with_true_as_id_address_the_same_servo(rig):
    bus, controller, servos = rig
    servos[1].set(3, h("2C 01"))
    assert controller.read_model(id=1) == [300]
    assert controller.read_model(True) == [300]
    assert wire(bus, 2) == [h("FF FF 01 04 02 03 02 F3")] * 2


@pytest.mark.parametrize("error", [0x01, 0x20, 0xFF])
def test_read_returns_the_value_whatever_the_reply_error_bits(rig, error):
    bus, controller, servos = rig
    servos[1].set(3, h("2C 01"))
    servos[1].error_byte = error
    assert controller.read_model(1) == [300]
    assert controller.sync_read_model([1]) == [300]


@pytest.mark.parametrize(
    "fault, message",
    [
        (Silent(), "Operation timed out"),
        (Truncate(5), "Operation timed out"),
        (BadChecksum(), "Checksum error"),
        (WrongId(5), "Parsing error"),
    ],
    ids=["silent", "truncated", "bad-checksum", "wrong-id"],
)
def test_read_raises_on_a_bad_reply_and_the_next_read_works(rig, fault, message):
    bus, controller, servos = rig
    servos[1].set(5, b"\x01")
    bus.script(1, fault)
    with pytest.raises(RuntimeError) as raised:
        controller.read_id(1)
    assert str(raised.value) == message
    assert controller.read_id(1) == [1]


@pytest.mark.parametrize(
    "method, addr, memory, reply, width, value",
    [
        ("read_id", 5, "09", "09 09", 1, 9),
        ("read_id", 5, "09", "", 1, 9),
        ("read_model", 3, "2C 01", "2C", 2, 300),
        ("read_model", 3, "2C 01", "2C 01 00", 2, 300),
        ("read_offset", 31, "01 08", "01", 2, -1),
        ("read_raw_max_angle_limit", 11, "01 08", "01 08 00", 2, 2049),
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


def test_bytes_trailing_a_reply_are_drained_before_the_next_call(rig):
    bus, controller, servos = rig
    servos[1].set(5, b"\x01")
    servos[2].set(5, b"\x02")
    bus.script(1, Extra(h("FF FF 02 03 00 09 F1")))
    assert controller.read_id(1) == [1]
    bus.wait_quiet()
    assert controller.read_id(2) == [2]


def test_read_of_the_broadcast_id_is_sent_like_any_id_and_waits_for_its_reply(rig):
    bus, controller, servos = rig
    with pytest.raises(RuntimeError, match=r"^Operation timed out$"):
        controller.read_id(BROADCAST)
    assert wire(bus) == [h("FF FF FE 04 02 05 01 F5")]


@pytest.mark.parametrize(
    "servo_id, error, message",
    [
        (256, OverflowError, OUT_OF_RANGE),
        (-1, OverflowError, OUT_OF_RANGE),
        (2**40, OverflowError, None),
        (1.5, TypeError, r"^argument 'id': "),
        ("3", TypeError, r"^argument 'id': "),
        (None, TypeError, r"^argument 'id': "),
    ],
)
def test_read_refuses_a_bad_id_and_sends_nothing(rig, servo_id, error, message):
    bus, controller, servos = rig
    with pytest.raises(error, match=message):
        controller.read_id(servo_id)
    assert_nothing_sent(bus)


# --- configuration registers: single writes -----------------------------------------------


@pytest.mark.parametrize("Controller, name, addr, width, writable, converted", WRITABLE)
def test_write_stores_the_value_at_the_register_address_only(rig, name, addr, width, writable, converted):
    bus, controller, servos = rig
    before = bytes([0x11]) * 256
    servos[2].set(0, before)

    value = SAMPLE[width]
    assert getattr(controller, plain("write", name, converted))(2, value) is None

    data = le(value, width)
    assert wire(bus) == [packet(2, WRITE, bytes([addr]) + data)]
    assert bytes(servos[2].memory) == before[:addr] + data + before[addr + width:]


@pytest.mark.parametrize(
    "call, wire_bytes",
    [
        (lambda c: c.write_id(1, 2), "FF FF 01 04 03 05 02 F0"),
        (lambda c: c.write_max_torque_limit(1, 1000), "FF FF 01 05 03 10 E8 03 FB"),
        (lambda c: c.write_max_torque_limit(value=1000, id=1), "FF FF 01 05 03 10 E8 03 FB"),
        (lambda c: c.write_max_torque_limit(1, 65535), "FF FF 01 05 03 10 FF FF E8"),
        (lambda c: c.write_mode(1, True), "FF FF 01 04 03 21 01 D5"),
        (lambda c: c.write_velocity_closed_loop_i_coefficient(1, 255), "FF FF 01 04 03 27 FF D1"),
    ],
    ids=["id", "u16", "u16-keywords", "u16-max", "true-is-1", "last-register"],
)
def test_write_sends_the_exact_instruction(rig, call, wire_bytes):
    bus, controller, servos = rig
    assert call(controller) is None
    assert wire(bus) == [h(wire_bytes)]


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda c: c.write_id(1, 256), OverflowError, OUT_OF_RANGE),
        (lambda c: c.write_id(1, -1), OverflowError, OUT_OF_RANGE),
        (lambda c: c.write_max_torque_limit(1, 65536), OverflowError, OUT_OF_RANGE),
        (lambda c: c.write_mode(1, 1.5), TypeError, r"^argument 'value': "),
        (lambda c: c.write_mode(1, "1"), TypeError, r"^argument 'value': "),
        (lambda c: c.write_mode(300, 1.5), OverflowError, OUT_OF_RANGE),
        (lambda c: c.write_max_torque_limit(300, "x"), OverflowError, OUT_OF_RANGE),
    ],
    ids=["u8-over", "u8-negative", "u16-over", "float-value", "text-value", "id-before-value",
         "id-before-text-value"],
)
def test_write_refuses_a_bad_argument_and_sends_nothing(rig, call, error, message):
    bus, controller, servos = rig
    with pytest.raises(error, match=message):
        call(controller)
    assert_nothing_sent(bus)


def test_write_succeeds_whatever_the_reply_error_bits(rig):
    bus, controller, servos = rig
    bus.script(1, ErrorByte(0x08))
    assert controller.write_id(1, 5) is None
    assert servos[1].get(5, 1) == b"\x05"


@pytest.mark.parametrize(
    "fault, message",
    [(Silent(), "Operation timed out"), (BadChecksum(), "Checksum error"), (WrongId(4), "Parsing error")],
    ids=["silent", "bad-checksum", "wrong-id"],
)
def test_write_raises_on_a_bad_reply_and_the_next_write_works(rig, capfd, fault, message):
    bus, controller, servos = rig
    bus.script(1, fault)
    with pytest.raises(RuntimeError) as raised:
        controller.write_max_torque_limit(1, 100)
    assert str(raised.value) == message
    good = h("FF FF 01 02 00 FC")
    expected_output = checksum_line(good[:-1] + b"\x03") if message == "Checksum error" else ""
    assert capfd.readouterr().out == expected_output
    controller.write_max_torque_limit(1, 200)
    assert servos[1].get(16, 2) == le(200, 2)


def test_write_to_the_broadcast_id_is_sent_and_waits_for_a_reply_none_gives(rig):
    bus, controller, servos = rig
    with pytest.raises(RuntimeError, match=r"^Operation timed out$"):
        controller.write_max_temperature_limit(BROADCAST, 70)
    assert wire(bus) == [packet(BROADCAST, WRITE, h("0D 46"))]
    assert [servo.get(13, 1) for servo in servos.values()] == [b"\x46"] * 3


# --- configuration registers: sync reads ---------------------------------------------------


@pytest.mark.parametrize("Controller, name, addr, width, writable, converted", ALL)
def test_sync_read_returns_one_value_per_id_in_the_order_given(rig, name, addr, width, writable, converted):
    bus, controller, servos = rig
    for servo_id, servo in servos.items():
        servo.set(0, bytes((i * 29 + servo_id * 71) & 0xFF for i in range(256)))

    ids = [3, 1, 2]
    result = getattr(controller, plain("sync_read", name, converted))(ids)

    assert result == [int.from_bytes(servos[i].get(addr, width), "little") for i in ids]
    assert len(set(result)) == 3
    assert wire(bus) == [packet(BROADCAST, SYNC_READ, bytes([addr, width]) + bytes(ids))]


@pytest.mark.parametrize(
    "method, ids, memory, wire_bytes, expected",
    [
        ("sync_read_id", [1, 2], {1: (5, "01"), 2: (5, "02")}, "FF FF FE 06 82 05 01 01 02 70", [1, 2]),
        ("sync_read_id", [], {}, "FF FF FE 04 82 05 01 75", []),
        ("sync_read_model", [1], {1: (3, "2C 01")}, "FF FF FE 05 82 03 02 01 74", [300]),
        ("sync_read_velocity_closed_loop_i_coefficient", [3], {3: (39, "09")},
         "FF FF FE 05 82 27 01 03 4F", [9]),
    ],
    ids=["two-servos", "no-ids", "u16", "last-register"],
)
def test_sync_read_sends_the_exact_instruction(rig, method, ids, memory, wire_bytes, expected):
    bus, controller, servos = rig
    for servo_id, (addr, data) in memory.items():
        servos[servo_id].set(addr, h(data))
    assert getattr(controller, method)(ids) == expected
    assert wire(bus) == [h(wire_bytes)]


def test_register_sync_read_fills_an_instruction_but_no_further(rig):
    bus, controller, servos = rig
    with pytest.raises(ValueError):
        controller.sync_read_model([1] * 252)
    assert_nothing_sent(bus)

    servos[1].set(3, h("2C 01"))
    assert controller.sync_read_model([1] * 251) == [300] * 251
    (sent,) = wire(bus)
    assert sent == packet(BROADCAST, SYNC_READ, h("03 02") + bytes([1] * 251))


def test_sync_read_of_a_repeated_id_reads_one_reply_per_entry(rig):
    bus, controller, servos = rig
    bus.script(3, Params(b"\x07"), Params(b"\x09"))
    assert controller.sync_read_id([3, 3]) == [7, 9]
    assert wire(bus) == [packet(BROADCAST, SYNC_READ, h("05 01 03 03"))]


def test_sync_read_accepts_a_list_subclass_and_true_as_an_id(rig):
    bus, controller, servos = rig

    class Ids(list):
        pass

    servos[1].set(5, b"\x01")
    servos[2].set(5, b"\x02")
    assert controller.sync_read_id(Ids([2, True])) == [2, 1]


@pytest.mark.parametrize(
    "ids, fault, message",
    [
        ([1, 2], Silent(), "Operation timed out"),
        ([1, 2], BadChecksum(), "Checksum error"),
        ([1, 2], WrongId(3), "Parsing error"),
        # servo 3 answers where servo 2 should have
        ([1, 2, 3], Silent(), "Parsing error"),
    ],
    ids=["silent", "bad-checksum", "wrong-id", "next-servo-answers"],
)
def test_sync_read_fails_as_a_whole_when_a_later_servo_fails(rig, ids, fault, message):
    bus, controller, servos = rig
    for servo_id, servo in servos.items():
        servo.set(5, bytes([servo_id]))
    bus.script(2, fault)
    with pytest.raises(RuntimeError) as raised:
        controller.sync_read_id(ids)
    assert str(raised.value) == message
    assert controller.sync_read_id([1, 2, 3]) == [1, 2, 3]


@pytest.mark.parametrize(
    "method, bad_servo, reply, message",
    [
        ("sync_read_id", 1, b"", "Unexpected reply length: expected 1 bytes, got 0"),
        ("sync_read_id", 2, b"\x02\x02", "Unexpected reply length: expected 1 bytes, got 2"),
        ("sync_read_model", 3, b"\x03", "Unexpected reply length: expected 2 bytes, got 1"),
        ("sync_read_offset", 2, b"\x02\x00\x00", "Unexpected reply length: expected 2 bytes, got 3"),
    ],
)
def test_sync_read_reply_of_the_wrong_width_raises_and_the_controller_recovers(
        rig, method, bad_servo, reply, message):
    bus, controller, servos = rig
    bus.script(bad_servo, Params(reply))
    with pytest.raises(RuntimeError) as raised:
        getattr(controller, method)([1, 2, 3])
    assert str(raised.value) == message
    assert getattr(controller, method)([1, 2, 3]) == [0, 0, 0]


@pytest.mark.parametrize(
    "ids, error, message",
    [
        ((1, 2), TypeError, r"^argument 'ids': 'tuple' object is not an instance of 'list'$"),
        (range(1, 3), TypeError, r"^argument 'ids': 'range' object is not an instance of 'list'$"),
        (b"\x01", TypeError, r"^argument 'ids': 'bytes' object"),
        (bytearray(b"\x01"), TypeError, r"^argument 'ids': 'bytearray' object"),
        ("12", TypeError, r"^argument 'ids': 'str' object"),
        (None, TypeError, r"^argument 'ids': 'None' is not an instance of 'list'$"),
        ([1, 256], OverflowError, OUT_OF_RANGE),
        ([1, -1], OverflowError, OUT_OF_RANGE),
        ([1, "2"], TypeError, r"^(?!argument)"),
        ([1, 2.0], TypeError, r"^(?!argument)"),
    ],
)
def test_sync_read_refuses_bad_ids_and_sends_nothing(rig, ids, error, message):
    bus, controller, servos = rig
    with pytest.raises(error, match=message):
        controller.sync_read_model(ids)
    assert_nothing_sent(bus)


# --- configuration registers: sync writes --------------------------------------------------


@pytest.mark.parametrize("Controller, name, addr, width, writable, converted", WRITABLE)
def test_sync_write_stores_each_value_in_its_servo(rig, name, addr, width, writable, converted):
    bus, controller, servos = rig
    before = bytes([0x11]) * 256
    for servo in servos.values():
        servo.set(0, before)

    values = [SAMPLE[width], OTHER_SAMPLE[width]]
    assert getattr(controller, plain("sync_write", name, converted))([3, 1], values) is None

    entries = bytes([3]) + le(values[0], width) + bytes([1]) + le(values[1], width)
    assert wire(bus) == [packet(BROADCAST, SYNC_WRITE, bytes([addr, width]) + entries)]
    assert servos[3].get(addr, width) == le(values[0], width)
    assert servos[1].get(addr, width) == le(values[1], width)
    assert bytes(servos[2].memory) == before


@pytest.mark.parametrize(
    "call, wire_bytes",
    [
        (lambda c: c.sync_write_max_temperature_limit([1, 2], [70, 80]), "FF FF FE 08 83 0D 01 01 46 02 50 CF"),
        (lambda c: c.sync_write_max_torque_limit([1, 2], [1000, 5]),
         "FF FF FE 0A 83 10 02 01 E8 03 02 05 00 6F"),
        (lambda c: c.sync_write_velocity_closed_loop_i_coefficient([3], [9]), "FF FF FE 06 83 27 01 03 09 44"),
    ],
    ids=["u8", "u16", "last-register"],
)
def test_sync_write_sends_the_exact_instruction(rig, call, wire_bytes):
    bus, controller, servos = rig
    assert call(controller) is None
    assert wire(bus) == [h(wire_bytes)]


@pytest.mark.parametrize(
    "method, ids, values",
    [
        ("sync_write_id", [1, 2], [10]),
        ("sync_write_id", [1, 2], [10, 20, 30]),
        ("sync_write_id", [], [5]),
        ("sync_write_id", [1], []),
        ("sync_write_max_torque_limit", [1, 2], [1000]),
        ("sync_write_offset", [1], [0, 5000]),
        ("sync_write_max_angle_limit", [1, 2], [-4096]),
        ("sync_write_raw_min_angle_limit", [1], [1, 2]),
    ],
    ids=["fewer-values", "more-values", "no-ids", "no-values", "u16-fewer", "offset-length-before-range",
         "limit-length-before-range", "raw-limit-more-values"],
)
def test_sync_write_refuses_lists_of_different_lengths_and_sends_nothing(rig, method, ids, values):
    bus, controller, servos = rig
    with pytest.raises(ValueError):
        getattr(controller, method)(ids, values)
    assert_nothing_sent(bus)
    assert controller.ping(1) is True


@pytest.mark.parametrize("method", ["sync_write_id", "sync_write_max_torque_limit", "sync_write_offset",
                                    "sync_write_raw_offset"])
def test_sync_write_of_no_ids_and_no_values_sends_nothing(rig, method):
    bus, controller, servos = rig
    assert getattr(controller, method)([], []) is None
    assert_nothing_sent(bus)


@pytest.mark.parametrize(
    "ids, values, error, message",
    [
        ((1, 2), (1, 2), TypeError, r"^argument 'ids': 'tuple' object is not an instance of 'list'$"),
        ([1, 2], (1, 2), TypeError, r"^argument 'values': 'tuple' object is not an instance of 'list'$"),
        ([1, 300], (1, 2), TypeError, r"^argument 'values'"),
        ([1, 256], [70000], OverflowError, OUT_OF_RANGE),
        ([1, 2], [10, 70000], OverflowError, OUT_OF_RANGE),
        ([1, 2], [10, -1], OverflowError, OUT_OF_RANGE),
        ([1], [1.0], TypeError, r"^(?!argument)"),
    ],
    ids=["tuple-ids", "tuple-values", "values-type-before-ids-elements", "ids-before-values",
         "value-overflow", "negative-value", "float-value"],
)
def test_sync_write_argument_errors_send_nothing(rig, ids, values, error, message):
    bus, controller, servos = rig
    with pytest.raises(error, match=message):
        controller.sync_write_max_torque_limit(ids, values)
    assert_nothing_sent(bus)


# --- sign-magnitude offset and angle limits -----------------------------------------------

OFFSET_ENCODINGS = [
    (0, 0x0000), (1, 0x0001), (2047, 0x07FF), (2048, 0x1000), (4095, 0x17FF),
    (-1, 0x0801), (-2047, 0x0FFF), (-2048, 0x1800), (-4095, 0x1FFF),
]
OFFSET_DECODINGS = [
    (0x0000, 0), (0x07FF, 2047), (0x0800, 0), (0x0801, -1), (0x0805, -5), (0x0FFF, -2047),
    (0x1000, 2048), (0x17FF, 4095), (0x1800, -2048), (0x1FFF, -4095),
    # Bits above 12 are no part of the layout; the servo's own reading keeps 12 magnitude bits.
    (0x2000, 0), (0x2800, 2048), (0x2801, 2049), (0xFFFF, 4095),
]


@on_one_class
@pytest.mark.parametrize("name, addr", SIGN_MAGNITUDE)
@pytest.mark.parametrize("value, raw", OFFSET_ENCODINGS)
def test_sign_magnitude_write_puts_the_sign_in_bit_11(rig, name, addr, value, raw):
    bus, controller, servos = rig
    assert getattr(controller, f"write_{name}")(1, value) is None
    assert wire(bus) == [packet(1, WRITE, bytes([addr]) + le(raw, 2))]
    assert servos[1].get(addr, 2) == le(raw, 2)


@on_one_class
@pytest.mark.parametrize("name, addr", SIGN_MAGNITUDE)
@pytest.mark.parametrize("raw, value", OFFSET_DECODINGS)
def test_sign_magnitude_read_decodes_and_the_raw_read_does_not(rig, name, addr, raw, value):
    bus, controller, servos = rig
    servos[1].set(addr, le(raw, 2))
    result = getattr(controller, f"read_{name}")(1)
    assert result == [value] and type(result[0]) is int
    assert getattr(controller, f"read_raw_{name}")(1) == [raw]


@on_one_class
def test_every_offset_survives_a_trip_through_the_servo_and_keeps_the_bit_layout(bus_feetech, Controller):
    ids = list(range(1, 84))
    for servo_id in ids:
        bus_feetech.add_servo(servo_id)
    controller = Controller(bus_feetech.path, 1_000_000, REPLY_TIMEOUT)

    values = list(range(-4095, 4096))
    for start in range(0, len(values), len(ids)):
        chunk = values[start:start + len(ids)]
        used = ids[:len(chunk)]
        controller.sync_write_offset(used, chunk)
        assert controller.sync_read_offset(used) == chunk
        for value, raw in zip(chunk, controller.sync_read_raw_offset(used)):
            # bits 0-10: magnitude bits 0-10; bit 11: sign; bit 12: magnitude bit 11
            magnitude = (raw & 0x07FF) | ((raw >> 1) & 0x0800)
            assert (magnitude, bool(raw & 0x0800), raw >> 13) == (abs(value), value < 0, 0), value


@pytest.mark.parametrize(
    "call, wire_bytes",
    [
        (lambda c: c.read_offset(1), "FF FF 01 04 02 1F 02 D7"),
        (lambda c: c.read_min_angle_limit(1), "FF FF 01 04 02 09 02 ED"),
        (lambda c: c.read_max_angle_limit(1), "FF FF 01 04 02 0B 02 EB"),
        (lambda c: c.write_offset(1, -1), "FF FF 01 05 03 1F 01 08 CE"),
        (lambda c: c.write_raw_offset(1, 0x0801), "FF FF 01 05 03 1F 01 08 CE"),
        (lambda c: c.write_max_angle_limit(1, -4095), "FF FF 01 05 03 0B FF 1F CD"),
        (lambda c: c.write_offset(1, True), "FF FF 01 05 03 1F 01 00 D6"),
        (lambda c: c.sync_write_offset([1, 2], [5, -5]), "FF FF FE 0A 83 1F 02 01 05 00 02 05 08 3E"),
        (lambda c: c.sync_write_raw_offset([1], [65535]), "FF FF FE 07 83 1F 02 01 FF FF 57"),
        (lambda c: c.sync_read_offset([]), "FF FF FE 04 82 1F 02 5A"),
        (lambda c: c.sync_read_raw_min_angle_limit([]), "FF FF FE 04 82 09 02 70"),
    ],
    ids=["read-offset", "read-min", "read-max", "write-negative", "write-raw", "write-max-limit",
         "write-true", "sync-write", "sync-write-raw", "sync-read-none", "sync-read-raw-none"],
)
def test_sign_magnitude_sends_the_exact_instruction(rig, call, wire_bytes):
    bus, controller, servos = rig
    call(controller)
    assert wire(bus) == [h(wire_bytes)]


def test_sign_magnitude_read_of_a_reply_decodes_the_sign(rig):
    bus, controller, servos = rig
    bus.script(1, Raw(h("FF FF 01 04 00 01 08 F1")), Raw(h("FF FF 01 04 00 01 08 F1")))
    assert controller.read_offset(1) == [-1]
    assert controller.read_raw_offset(1) == [2049]


def test_sign_magnitude_sync_reads_decode_each_servo_in_order(rig):
    bus, controller, servos = rig
    bus.add_servo(4).set(9, h("05 08"))
    bus.add_servo(7).set(9, h("00 18"))

    assert controller.sync_read_raw_min_angle_limit([4, 7]) == [2053, 6144]
    assert wire(bus) == [h("FF FF FE 06 82 09 02 04 07 63")]
    assert controller.sync_read_min_angle_limit([4, 7]) == [-5, -2048]
    assert controller.sync_read_min_angle_limit([7, 4]) == [-2048, -5]


def test_sign_magnitude_sync_write_encodes_each_value(rig):
    bus, controller, servos = rig
    controller.sync_write_max_angle_limit([1, 2, 3], [4095, -2048, 0])
    wire(bus)
    assert [servos[i].get(11, 2) for i in (1, 2, 3)] == [h("FF 17"), h("00 18"), h("00 00")]


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda c: c.write_offset(1, 4096), "offset value 4096 out of range [-4095, 4095]"),
        (lambda c: c.write_offset(1, 5000), "offset value 5000 out of range [-4095, 4095]"),
        (lambda c: c.write_offset(1, 65536), "offset value 65536 out of range [-4095, 4095]"),
        (lambda c: c.write_offset(1, 2**31 - 1), "offset value 2147483647 out of range [-4095, 4095]"),
        (lambda c: c.write_offset(1, -2**31), "offset value -2147483648 out of range [-4095, 4095]"),
        # the angle limits use the same conversion, and its text
        (lambda c: c.write_min_angle_limit(1, -4096), "offset value -4096 out of range [-4095, 4095]"),
        (lambda c: c.write_max_angle_limit(1, 4096), "offset value 4096 out of range [-4095, 4095]"),
        (lambda c: c.sync_write_max_angle_limit([1], [-4096]), "offset value -4096 out of range [-4095, 4095]"),
        (lambda c: c.sync_write_offset([1, 2, 3], [0, 5000, 6000]),
         "offset value 5000 out of range [-4095, 4095]"),
        (lambda c: c.sync_write_min_angle_limit([1, 2], [4095, -5000]),
         "offset value -5000 out of range [-4095, 4095]"),
    ],
    ids=["just-over", "5000", "u16-range", "i32-max", "i32-min", "min-limit", "max-limit", "sync-limit",
         "sync-first-failure", "sync-last"],
)
def test_sign_magnitude_out_of_range_raises_sends_nothing_and_the_controller_stays_usable(rig, call, message):
    bus, controller, servos = rig
    with pytest.raises(RuntimeError) as raised:
        call(controller)
    assert str(raised.value) == message
    assert_nothing_sent(bus)
    assert [servo.get(9, 4) + servo.get(31, 2) for servo in servos.values()] == [bytes(6)] * 3
    controller.write_offset(1, -5)
    assert controller.read_offset(1) == [-5]


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda c: c.write_offset(1, 2**31), OverflowError, r"^(?!argument)"),
        (lambda c: c.write_offset(1, -2**31 - 1), OverflowError, r"^(?!argument)"),
        (lambda c: c.write_offset(1, 1.5), TypeError, r"^argument 'value': "),
        (lambda c: c.write_min_angle_limit(1, "5"), TypeError, r"^argument 'value': "),
        (lambda c: c.sync_write_offset([1], [2**31]), OverflowError, r"^(?!argument)"),
        (lambda c: c.sync_write_offset([1], [1.5]), TypeError, r"^(?!argument)"),
        # every element is converted before any is range-checked
        (lambda c: c.sync_write_offset([1, 2], [5000, 1.5]), TypeError, r"^(?!argument)"),
        (lambda c: c.write_raw_offset(1, -1), OverflowError, OUT_OF_RANGE),
        (lambda c: c.write_raw_offset(1, 65536), OverflowError, OUT_OF_RANGE),
        (lambda c: c.sync_write_raw_max_angle_limit([1], [65536]), OverflowError, OUT_OF_RANGE),
    ],
    ids=["over-i32", "under-i32", "float", "text", "sync-over-i32", "sync-float", "type-before-range",
         "raw-negative", "raw-over", "sync-raw-over"],
)
def test_sign_magnitude_argument_errors_send_nothing(rig, call, error, message):
    bus, controller, servos = rig
    with pytest.raises(error, match=message):
        call(controller)
    assert_nothing_sent(bus)


def test_raw_offset_write_carries_any_u16_and_the_reading_keeps_twelve_magnitude_bits(rig):
    bus, controller, servos = rig
    controller.write_raw_offset(1, 0xFFFF)
    assert servos[1].get(31, 2) == h("FF FF")
    assert controller.read_offset(1) == [4095]
    assert controller.read_raw_offset(1) == [65535]
