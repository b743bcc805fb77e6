"""What the four Feetech classes (Sm40BlPyController, Sts3025BlPyController,
Sts3215PyController and Scs0009PyController) have in common on a fake bus: the
class itself, ping, reboot, factory reset, the raw data methods, the 253
parameter bytes of one instruction, and how register reads and writes fail.

Each test runs on every class; a table row that names a register one family
lacks, or converts, runs on that family alone.
"""

import gc
import re

import numpy
import pytest

import motorbus
from feetech_servos import (
    BROADCAST,
    FEETECH,
    NOT_PREFIXED,
    OUT_OF_RANGE,
    PI,
    SCS,
    SCS0009,
    SM40BL,
    STS3025BL,
    STS3215,
    STS_SM,
    TOO_LONG,
    cases,
    for_classes,
    h,
    packet,
    refused_argument_test,
)
from fakebus import (
    REPLY_TIMEOUT,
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
)
from servo_helpers import assert_nothing_sent, checksum_line, wire


@pytest.fixture(params=FEETECH)
def Controller(request):
    """The class under test; a test parametrized on `Controller` itself picks it instead."""
    return request.param


# --- the class --------------------------------------------------------------------------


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
        (SCS0009, "Scs0009PyController", "Sts3215PyController"),
    ],
    ids=["sm40bl", "sts3025bl", "sts3215", "scs0009"],
)
def test_class_is_exported_under_its_own_name_right_after_the_class_before_it(cls, name, follows):
    assert (cls.__name__, cls.__qualname__) == (name, name)
    assert getattr(motorbus, name) is cls
    assert motorbus.__all__.index(name) == motorbus.__all__.index(follows) + 1


@pytest.mark.parametrize(
    "Controller, owner",
    [
        pytest.param(mine.values[0], other.values[0], id=f"{mine.id}-given-to-{other.id}")
        for mine in FEETECH for other in FEETECH if mine is not other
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


# --- ping and reboot --------------------------------------------------------------------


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
    flood = bus.flood()
    try:
        with pytest.raises(RuntimeError, match=r"^Timeout error$"):
            controller.ping(1)
    finally:
        flood.stop()
    assert bus.packets == []
    # Once the input stops, the next call goes through.
    assert controller.ping(1) is True


# --- checksum diagnostic ----------------------------------------------------------------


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


# --- factory reset ----------------------------------------------------------------------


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


# --- raw data: one servo ----------------------------------------------------------------


@pytest.mark.parametrize(
    "addr, memory, expected, wire_bytes",
    [(5, "01", [1], "FF FF 01 04 02 05 01 F2"), (56, "00 02", [0, 2], "FF FF 01 04 02 38 02 BE")],
    ids=["one-byte", "two-bytes"],
)
def test_read_raw_data_sends_the_exact_instruction_and_returns_ints(rig, addr, memory, expected, wire_bytes):
    bus, controller, servos = rig
    servos[1].set(addr, h(memory))
    result = controller.read_raw_data(1, addr, len(expected))
    assert result == expected and type(result) is list
    assert wire(bus) == [h(wire_bytes)]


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
    servos[2].set(0, h("0A 0B 0C"))
    assert controller.read_raw_data(2, 0, 3) == [10, 11, 12]
    controller.write_raw_data(2, 28, [1, 2, 3, 4, 5, 6, 7, 8, 9])
    assert servos[2].get(28, 9) == bytes(range(1, 10))


RAW_DATA_REFUSALS = cases(
    "one-servo",
    [
        (lambda c: c.write_raw_data(1, 0x28, (1,)), TypeError,
         r"^argument 'data': 'tuple' object is not an instance of 'list'$"),
        (lambda c: c.write_raw_data(1, 0x28, b"\x01"), TypeError, r"^argument 'data'"),
        (lambda c: c.write_raw_data(1, 0x28, [1, 256]), OverflowError, OUT_OF_RANGE),
        (lambda c: c.write_raw_data(300, 0x28, (1,)), OverflowError, OUT_OF_RANGE),
        (lambda c: c.write_raw_data(256, 0x28, [1]), OverflowError, OUT_OF_RANGE),
        (lambda c: c.write_raw_data(1, 0x28, [1, "2"]), TypeError, None),
        (lambda c: c.read_raw_data(1, 0, 256), OverflowError, OUT_OF_RANGE),
        (lambda c: c.read_raw_data(1, 256, 1), OverflowError, OUT_OF_RANGE),
        (lambda c: c.read_raw_data("1", 0, 1), TypeError, r"^argument 'id'"),
    ],
    ids=["tuple-data", "bytes-data", "byte-overflow", "id-before-data", "id-overflow", "text-element",
         "length-overflow", "addr-overflow", "text-id"],
)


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


# --- raw data: several servos -----------------------------------------------------------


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
    # A servo after the failing one may still be answering: the next call starts once it is done.
    bus.wait_quiet()
    assert controller.sync_read_raw_data([1, 2], 0, 1) == [b"\x00", b"\x00"]


SYNC_RAW_DATA_REFUSALS = cases(
    "several-servos",
    [
        (lambda c: c.sync_read_raw_data((1, 2), 300, 1), TypeError,
         r"^argument 'ids': 'tuple' object is not an instance of 'list'$"),
        (lambda c: c.sync_read_raw_data([1, 300], "x", 1), TypeError, r"^argument 'addr'"),
        (lambda c: c.sync_read_raw_data([1, 300], 0, 1), OverflowError, OUT_OF_RANGE),
    ],
    ids=["ids-first", "elements-last", "element-overflow"],
)


test_raw_data_argument_errors_send_nothing = refused_argument_test(RAW_DATA_REFUSALS + SYNC_RAW_DATA_REFUSALS)


@pytest.mark.parametrize(
    "kinds", [(list, list), (tuple, tuple), (bytes, bytes), (bytearray, bytearray), (list, bytes)],
    ids=["list", "tuple", "bytes", "bytearray", "mixed"],
)
def test_sync_write_raw_data_sends_the_exact_instruction_for_any_byte_sequence(rig, kinds):
    bus, controller, servos = rig
    first, second = kinds
    assert controller.sync_write_raw_data([1, 2], 0x2A, [first([0, 8]), second([0, 4])]) is None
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
        ([1, 2], 0x2A, [[0, 2], b"\x00\x02", [1, 1]], ValueError, r"^ids and data differ in length: 2 ids, 3 data$"),
        ([1], 0x2A, ["ab"], TypeError, NOT_PREFIXED),
        ([1], 0x2A, [5], TypeError, r"^'int' object is not an instance of 'Sequence'$"),
        ([1], 0x2A, [[256]], OverflowError, OUT_OF_RANGE),
        ([1], 300, (1,), OverflowError, OUT_OF_RANGE),
        ([300], 0x2A, (1,), TypeError, r"^argument 'data': 'tuple' object is not an instance of 'list'$"),
    ],
    ids=["second-longer", "second-shorter", "fewer-entries", "more-entries", "more-entries-text", "text-entry",
         "int-entry",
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


# --- the 253 parameter bytes of one instruction -----------------------------------------


def test_write_raw_data_fills_an_instruction_but_no_further(rig):
    bus, controller, servos = rig
    with pytest.raises(ValueError, match=TOO_LONG):
        controller.write_raw_data(1, 0, [0x5A] * 253)
    assert_nothing_sent(bus)

    controller.write_raw_data(1, 0, [0x5A] * 252)
    (sent,) = wire(bus)
    assert sent == packet(1, WRITE, b"\x00" + bytes([0x5A]) * 252)
    assert sent[3] == 0xFF
    assert servos[1].get(0, 252) == bytes([0x5A]) * 252


def test_sync_read_raw_data_fills_an_instruction_but_no_further(rig):
    bus, controller, servos = rig
    with pytest.raises(ValueError, match=TOO_LONG):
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
    with pytest.raises(ValueError, match=TOO_LONG):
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
    [
        ("sync_write_max_temperature_limit", 125, 70, 0xFE, 258),
        ("sync_write_max_torque_limit", 83, 1000, 0xFD, 257),
        ("sync_write_minimum_startup_force", 83, 4660, 0xFD, 257),
    ],
    ids=["u8", "u16", "other-u16"],
)
def test_register_sync_write_fills_an_instruction_but_no_further(rig, method, count, value, length_byte, size):
    bus, controller, servos = rig
    with pytest.raises(ValueError, match=TOO_LONG):
        getattr(controller, method)([2] * (count + 1), [value] * (count + 1))
    assert_nothing_sent(bus)

    getattr(controller, method)([2] * count, [value] * count)
    (sent,) = wire(bus)
    assert (sent[3], len(sent)) == (length_byte, size)


def test_register_sync_read_fills_an_instruction_but_no_further(rig):
    bus, controller, servos = rig
    with pytest.raises(ValueError, match=TOO_LONG):
        controller.sync_read_model([1] * 252)
    assert_nothing_sent(bus)

    servos[1].set(3, h("2C 01"))
    assert controller.sync_read_model([1] * 251) == [300] * 251
    (sent,) = wire(bus)
    assert sent == packet(BROADCAST, SYNC_READ, h("03 02") + bytes([1] * 251))


# --- register reads ---------------------------------------------------------------------


def test_read_by_keyword_and_with_true_as_id_address_the_same_servo(rig):
    bus, controller, servos = rig
    servos[1].set(3, h("2C 01"))
    assert controller.read_model(id=1) == [300]
    assert controller.read_model(True) == [300]
    assert wire(bus, 2) == [h("FF FF 01 04 02 03 02 F3")] * 2


@pytest.mark.parametrize("error", [0x01, 0x20, 0xFF])
def test_reads_and_writes_ignore_the_reply_error_bits(rig, error):
    bus, controller, servos = rig
    servos[1].set(3, h("2C 01 01"))
    servos[1].error_byte = error
    assert controller.read_model(1) == [300]
    assert controller.sync_read_model([1]) == [300]
    assert controller.read_id(1) == [1]
    assert controller.sync_read_id([1]) == [1]
    assert controller.write_p_coefficient(1, 9) is None
    assert servos[1].get(21, 1) == b"\x09"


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
    "Controller, method, addr, memory, reply, width, value",
    for_classes(FEETECH, [
        ("read_id", 5, "09", "09 09", 1, 9),
        ("read_id", 5, "09", "", 1, 9),
        ("read_model", 3, "2C 01", "2C", 2, 300),
        ("read_model", 3, "2C 01", "2C 01 00", 2, 300),
    ]) + for_classes(STS_SM, [
        ("read_offset", 31, "01 08", "01", 2, -1),
        ("read_raw_max_angle_limit", 11, "01 08", "01 08 00", 2, 2049),
        ("read_torque_enable", 40, "01", "01 00", 1, True),
        ("read_raw_lock", 55, "00", "", 1, 0),
        ("read_goal_position", 42, "00 00", "00", 2, -PI),
        ("read_goal_speed", 46, "00 00", "00 00 00", 2, 0.0),
        ("read_present_position", 56, "00 00", "FF", 2, 0),
        ("read_raw_present_speed", 58, "00 00", "", 2, 0),
        ("read_present_load", 60, "00 00", "00 00 00 00", 2, 0),
        ("read_status", 65, "00", "07 07", 1, 0),
    ]) + for_classes(SCS, [
        ("read_minimum_startup_force", 24, "12 34", "12 34 00", 2, 4660),
        ("read_max_torque_limit", 16, "03 E8", "03", 2, 100.0),
        ("read_raw_min_angle_limit", 9, "01 FF", "", 2, -255),
        ("read_goal_position", 42, "01 FF", "01", 2, 0.0),
        ("read_goal_speed", 46, "00 C3", "00 C3 00", 2, 0.9970875121256668),
        ("read_present_load", 60, "04 01", "", 2, -1),
        ("read_goal_time", 44, "01 F4", "01 F4 00 00", 2, 500),
        ("read_moving", 66, "01", "01 01", 1, True),
        ("read_torque_enable", 40, "01", "", 1, 1),
    ]),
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


# --- register writes --------------------------------------------------------------------


def test_write_succeeds_whatever_the_reply_error_bits(rig):
    bus, controller, servos = rig
    bus.script(1, ErrorByte(0x08))
    assert controller.write_id(1, 5) is None
    assert servos[1].get(5, 1) == b"\x05"


@pytest.mark.parametrize(
    "method, addr, value, wire_bytes",
    [("write_max_temperature_limit", 13, 70, "FF FF FE 04 03 0D 46 A7"), ("write_id", 5, 7, "FF FF FE 04 03 05 07 EE")],
    ids=["max-temperature-limit", "id"],
)
def test_write_to_the_broadcast_id_reaches_every_servo_but_times_out_waiting_for_a_reply(
        rig, method, addr, value, wire_bytes):
    bus, controller, servos = rig
    with pytest.raises(RuntimeError, match=r"^Operation timed out$"):
        getattr(controller, method)(BROADCAST, value)
    assert wire(bus) == [h(wire_bytes)]
    assert [servo.get(addr, 1) for servo in servos.values()] == [bytes([value])] * 3


# --- register sync reads ----------------------------------------------------------------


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
    "method, ids, fault, message",
    [
        ("sync_read_id", [1, 2], Silent(), "Operation timed out"),
        ("sync_read_id", [1, 2], BadChecksum(), "Checksum error"),
        ("sync_read_id", [1, 2], WrongId(3), "Parsing error"),
        # servo 3 answers where servo 2 should have
        ("sync_read_id", [1, 2, 3], Silent(), "Parsing error"),
        ("sync_read_id", [1, 2, 3], WrongId(4), "Parsing error"),
        ("sync_read_goal_time", [1, 2], Silent(), "Operation timed out"),
        ("sync_read_goal_time", [1, 2, 3], Silent(), "Parsing error"),
        ("sync_read_goal_speed", [1, 2], WrongId(3), "Parsing error"),
        ("sync_read_moving", [1, 2, 3], BadChecksum(), "Checksum error"),
    ],
    ids=["silent", "bad-checksum", "wrong-id", "next-servo-answers", "another-servo-answers", "u16-last-silent",
         "u16-middle-silent", "speed-wrong-id", "flag-bad-checksum"],
)
def test_sync_read_fails_as_a_whole_when_a_later_servo_fails(rig, method, ids, fault, message):
    bus, controller, servos = rig
    for servo_id, servo in servos.items():
        servo.set(0, bytes([servo_id]) * 256)
    bus.script(2, fault)
    with pytest.raises(RuntimeError) as raised:
        getattr(controller, method)(ids)
    assert str(raised.value) == message
    # A servo after the failing one may still be answering: the next call starts once it is done.
    bus.wait_quiet()
    assert controller.sync_read_id([1, 2, 3]) == [1, 2, 3]
    assert controller.sync_read_goal_time([1, 2, 3]) == [0x0101, 0x0202, 0x0303]


def test_sync_read_with_a_bad_checksum_prints_that_reply(rig, capfd):
    bus, controller, servos = rig
    servos[2].set(58, h("64 80"))
    bus.script(2, BadChecksum())
    with pytest.raises(RuntimeError, match=r"^Checksum error$"):
        controller.sync_read_present_speed([1, 2])
    good = packet(2, 0, h("64 80"))  # a status packet is framed like an instruction
    assert capfd.readouterr().out == checksum_line(good[:-1] + bytes([good[-1] ^ 0xFF]))


@pytest.mark.parametrize(
    "Controller, method, bad_servo, reply, message, recovered",
    for_classes(FEETECH, [
        ("sync_read_id", 1, b"", "Unexpected reply length: expected 1 bytes, got 0", 0),
        ("sync_read_id", 2, b"\x02\x02", "Unexpected reply length: expected 1 bytes, got 2", 0),
        ("sync_read_model", 3, b"\x03", "Unexpected reply length: expected 2 bytes, got 1", 0),
        ("sync_read_moving", 2, b"\x01\x00", "Unexpected reply length: expected 1 bytes, got 2", False),
        ("sync_read_raw_goal_speed", 2, b"", "Unexpected reply length: expected 2 bytes, got 0", 0),
        ("sync_read_present_speed", 2, b"\x00\x00\x00", "Unexpected reply length: expected 2 bytes, got 3", 0),
        ("sync_read_lock", 2, b"", "Unexpected reply length: expected 1 bytes, got 0", False),
    ]) + for_classes(STS_SM, [
        ("sync_read_offset", 2, b"\x02\x00\x00", "Unexpected reply length: expected 2 bytes, got 3", 0),
        ("sync_read_goal_position", 2, b"\x00", "Unexpected reply length: expected 2 bytes, got 1", -PI),
    ]) + for_classes(SCS, [
        ("sync_read_present_position", 2, b"\x01", "Unexpected reply length: expected 2 bytes, got 1",
         -2.6128806086985423),
    ]),
)
def test_sync_read_reply_of_the_wrong_width_raises_and_the_controller_recovers(
        rig, method, bad_servo, reply, message, recovered):
    bus, controller, servos = rig
    bus.script(bad_servo, Params(reply))
    with pytest.raises(RuntimeError) as raised:
        getattr(controller, method)([1, 2, 3])
    assert str(raised.value) == message
    assert getattr(controller, method)([1, 2, 3]) == [recovered] * 3


@pytest.mark.parametrize(
    "fault, message",
    [(BadChecksum(), "Checksum error"), (Silent(), "Operation timed out"), (WrongId(5), "Parsing error")],
    ids=["bad-checksum", "silent", "wrong-id"],
)
def test_sync_read_reports_a_failed_exchange_before_an_earlier_reply_of_the_wrong_width(rig, fault, message):
    bus, controller, servos = rig
    # Servo 1's reply is one byte too long, but the exchange fails later, at servo 2.
    bus.script(1, Params(b"\x01\x02"))
    bus.script(2, fault)
    with pytest.raises(RuntimeError) as raised:
        controller.sync_read_id([1, 2])
    assert str(raised.value) == message
    assert controller.sync_read_id([1, 2, 3]) == [0, 0, 0]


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
        ([1, "2"], TypeError, NOT_PREFIXED),
        ([1, 2.0], TypeError, NOT_PREFIXED),
    ],
)
def test_sync_read_refuses_bad_ids_and_sends_nothing(rig, ids, error, message):
    bus, controller, servos = rig
    with pytest.raises(error, match=message):
        controller.sync_read_model(ids)
    assert_nothing_sent(bus)


# --- register sync writes ---------------------------------------------------------------


@pytest.mark.parametrize(
    "Controller, method, ids, values, message",
    for_classes(FEETECH, [
        pytest.param("sync_write_id", [1, 2], [10], r"^ids and values differ in length: 2 ids, 1 values$",
                     id="fewer-values"),
        pytest.param("sync_write_id", [1, 2], [10, 20, 30], r"^ids and values differ in length: 2 ids, 3 values$",
                     id="more-values"),
        pytest.param("sync_write_id", [], [5], None, id="no-ids"),
        pytest.param("sync_write_id", [1], [], None, id="no-values"),
        pytest.param("sync_write_max_temperature_limit", [1, 2], [70, 80, 90], None, id="u8-more"),
        pytest.param("sync_write_minimum_startup_force", [1], [], None, id="u16-no-values"),
        pytest.param("sync_write_goal_time", [1], [10, 20], None, id="goal-time-more"),
        pytest.param("sync_write_goal_time", [1, 2], [500], None, id="goal-time-fewer"),
        pytest.param("sync_write_torque_enable", [1, 2], [True], None, id="torque-fewer"),
        pytest.param("sync_write_torque_enable", [1], [], None, id="torque-no-values"),
        pytest.param("sync_write_lock", [], [False], None, id="lock-no-ids"),
        pytest.param("sync_write_goal_position", [1], [], None, id="position-no-values"),
        pytest.param("sync_write_goal_position", [1, 2], [0.0], None, id="position-fewer"),
        pytest.param("sync_write_goal_speed", [1, 2], [1.0, 2.0, 3.0], None, id="speed-more"),
        pytest.param("sync_write_raw_goal_speed", [1, 2], [1], None, id="raw-speed-fewer"),
        pytest.param("sync_write_raw_goal_speed", [1, 2], [1, 2, 3], None, id="raw-speed-more"),
        pytest.param("sync_write_raw_goal_position", [1], [1, 2], None, id="raw-position-more"),
        pytest.param("sync_write_raw_max_angle_limit", [1, 2], [0], None, id="raw-limit-fewer"),
    ]) + for_classes(STS_SM, [
        pytest.param("sync_write_max_torque_limit", [1, 2], [1000], None, id="u16-fewer"),
        pytest.param("sync_write_acceleration", [1, 2], [10], None, id="acceleration-fewer"),
        pytest.param("sync_write_offset", [1], [0, 5000], None, id="offset-length-before-range"),
        pytest.param("sync_write_max_angle_limit", [1, 2], [-4096], None, id="limit-length-before-range"),
        pytest.param("sync_write_raw_min_angle_limit", [1], [1, 2], None, id="raw-limit-more-values"),
        # the length check comes before any value's range check
        pytest.param("sync_write_goal_speed", [1], [1.0, 100.0], None, id="speed-length-before-range"),
    ]) + for_classes(SCS, [
        pytest.param("sync_write_max_torque_limit", [1, 2], [50.0], None, id="percent"),
        pytest.param("sync_write_min_angle_limit", [1], [0.0, 1.0], None, id="radians"),
    ]),
)
def test_sync_write_refuses_lists_of_different_lengths_and_sends_nothing(rig, method, ids, values, message):
    bus, controller, servos = rig
    with pytest.raises(ValueError, match=message or r"^ids and values differ in length: "):
        getattr(controller, method)(ids, values)
    assert_nothing_sent(bus)
    assert controller.ping(1) is True


@pytest.mark.parametrize(
    "Controller, method",
    for_classes(FEETECH, [
        pytest.param(method, id=method) for method in [
            "sync_write_id", "sync_write_max_torque_limit", "sync_write_minimum_startup_force",
            "sync_write_min_angle_limit", "sync_write_raw_max_angle_limit", "sync_write_torque_enable",
            "sync_write_goal_position", "sync_write_raw_goal_position", "sync_write_goal_speed",
            "sync_write_raw_goal_speed", "sync_write_goal_time", "sync_write_lock",
        ]
    ]) + for_classes(STS_SM, [
        pytest.param(method, id=method) for method in [
            "sync_write_offset", "sync_write_raw_offset", "sync_write_acceleration", "sync_write_maximum_acceleration",
        ]
    ]),
)
def test_sync_write_of_no_ids_and_no_values_sends_nothing(rig, method):
    bus, controller, servos = rig
    assert getattr(controller, method)([], []) is None
    assert_nothing_sent(bus)


@pytest.mark.parametrize(
    "Controller, method, ids, values, error, message",
    for_classes(STS_SM, [
        pytest.param("sync_write_max_torque_limit", *case, id=name) for name, case in {
            "tuple-ids": ((1, 2), (1, 2), TypeError, r"^argument 'ids': 'tuple' object is not an instance of 'list'$"),
            "tuple-values": ([1, 2], (1, 2), TypeError,
                             r"^argument 'values': 'tuple' object is not an instance of 'list'$"),
            "values-type-before-ids-elements": ([1, 300], (1, 2), TypeError, r"^argument 'values'"),
            "ids-before-values": ([1, 256], [70000], OverflowError, OUT_OF_RANGE),
            "value-overflow": ([1, 2], [10, 70000], OverflowError, OUT_OF_RANGE),
            "negative-value": ([1, 2], [10, -1], OverflowError, OUT_OF_RANGE),
            "float-value": ([1], [1.0], TypeError, NOT_PREFIXED),
        }.items()
    ]) + for_classes(FEETECH, [
        pytest.param("sync_write_id", *case, id=name) for name, case in {
            "id-overflow": ([1, 300], [5, 6], OverflowError, OUT_OF_RANGE),
            "tuple-values-first": ([1, 300], (5, 6), TypeError,
                                   r"^argument 'values': 'tuple' object is not an instance of 'list'$"),
            "u8-tuple-ids": ((1, 2), [5, 6], TypeError, r"^argument 'ids': 'tuple' object is not an instance of 'list'$"),
            # every element is taken before the lengths are compared
            "element-before-length": ([1], [5, 300], OverflowError, OUT_OF_RANGE),
            "u8-float-value": ([1], [1.0], TypeError, NOT_PREFIXED),
        }.items()
    ]),
)
def test_sync_write_argument_errors_send_nothing(rig, method, ids, values, error, message):
    bus, controller, servos = rig
    with pytest.raises(error, match=message):
        getattr(controller, method)(ids, values)
    assert_nothing_sent(bus)
