"""What the Protocol 1.0 controllers (AX and MX) share, run on each class: the
class and its constructor, ping, reboot, factory reset, the raw-data methods,
the length limit of an instruction, and how reads, writes and sync reads fail.

Their packets do not depend on the model, so one hex dump serves both classes;
the registers used here (id, led, torque_enable, goal_position, moving, punch)
sit at the same addresses on both. The worked packets and value limits of each
model's own registers close the module, as tables whose rows name their class.
"""

import math

import pytest

from dynamixel_servos import AX, BROADCAST, MX, OUT_OF_RANGE, h, per_class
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
from servo_helpers import assert_nothing_sent, checksum_line, full_docstring, u16, wire

CLASSES = [pytest.param(AX, id="ax"), pytest.param(MX, id="mx")]
@pytest.fixture(params=CLASSES)
def Controller(request):
    return request.param


# --- the constructor ------------------------------------------------------------


def test_constructor_sends_nothing_and_accepts_a_zero_timeout(bus_v1, Controller):
    for timeout in (0, -0.0):
        controller = Controller(bus_v1.path, 1_000_000, timeout)
        del controller
    assert_nothing_sent(bus_v1)


def test_constructor_refuses_a_missing_port_and_a_port_already_held(bus_v1, Controller, tmp_path):
    with pytest.raises(OSError):
        Controller(str(tmp_path / "no-such-port"), 1_000_000, REPLY_TIMEOUT)
    held = Controller(bus_v1.path, 1_000_000, REPLY_TIMEOUT)
    with pytest.raises(OSError):
        Controller(bus_v1.path, 1_000_000, REPLY_TIMEOUT)
    del held


@pytest.mark.parametrize("timeout", [-1.0, math.nan, math.inf, 2.0**64])
def test_constructor_refuses_an_unusable_timeout_without_holding_the_port(bus_v1, Controller, timeout):
    with pytest.raises(ValueError):
        Controller(bus_v1.path, 1_000_000, timeout)
    # The port was never taken: a controller can open it right away.
    controller = Controller(bus_v1.path, 1_000_000, REPLY_TIMEOUT)
    del controller


# --- ping and reboot -------------------------------------------------------------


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


@pytest.mark.parametrize(
    "fault, reply",
    [(Raw(h("FF FF 01 02 00 00")), "FF FF 01 02 00 00"), (BadChecksum(), "FF FF 01 02 00 03")],
    ids=["zero-checksum", "checksum-off-by-some"],
)
def test_ping_with_a_bad_checksum_returns_false_and_prints_the_diagnostic(rig, capfd, fault, reply):
    bus, controller, servos = rig
    bus.script(1, fault)
    assert controller.ping(1) is False
    assert capfd.readouterr().out == checksum_line(h(reply))
    assert controller.ping(1) is True
    assert capfd.readouterr().out == ""


def test_checksum_diagnostic_is_exact(rig, capfd):
    bus, controller, servos = rig
    bus.script(1, Raw(h("FF FF 01 02 00 00")), Raw(h("FF FF 01 02 00 00")))
    assert controller.ping(1) is False
    assert capfd.readouterr().out == "read crc: 0, computed crc: 252 data: [255, 255, 1, 2, 0, 0]\n"
    with pytest.raises(RuntimeError, match=r"^Checksum error$"):
        controller.read_led(1)
    assert capfd.readouterr().out == "read crc: 0, computed crc: 252 data: [255, 255, 1, 2, 0, 0]\n"


def test_broadcast_ping_is_false_as_each_servo_answers_with_its_own_id(rig):
    bus, controller, servos = rig
    assert controller.ping(BROADCAST) is False
    assert wire(bus)[0] == h("FF FF FE 02 01 FE")


# --- factory reset ---------------------------------------------------------------


def test_factory_reset_with_both_flags_false_sends_the_instruction(rig):
    bus, controller, servos = rig
    assert controller.factory_reset(1, False, False) is None
    assert wire(bus) == [h("FF FF 01 02 06 F6")]
    assert servos[1].factory_resets == [None]


@pytest.mark.parametrize(
    "args, kwargs",
    [
        ((), {}),
        ((False,), {}),
        ((True, False), {}),
        ((False, True), {}),
        ((), {"conserve_id_and_baudrate": False}),
        ((), {"conserve_id_only": False}),
    ],
    ids=["defaults", "id-only-false", "id-only", "id-and-baudrate", "default-id-only", "default-id-and-baudrate"],
)
def test_factory_reset_keeping_anything_is_not_supported_and_sends_nothing(rig, args, kwargs):
    bus, controller, servos = rig
    with pytest.raises(RuntimeError, match=r"^Operation not supported$"):
        controller.factory_reset(1, *args, **kwargs)
    assert_nothing_sent(bus)
    assert servos[1].factory_resets == []
    assert controller.read_id(1) == [1]


@pytest.mark.parametrize("flags", [(0, False), (1, False), (None, False), (0, 0)], ids=["zero", "one", "none", "ints"])
def test_factory_reset_flags_must_be_bools(rig, flags):
    bus, controller, servos = rig
    with pytest.raises(TypeError, match=r"^argument 'conserve_id_only'"):
        controller.factory_reset(1, *flags)
    assert_nothing_sent(bus)


# --- raw data: one servo ---------------------------------------------------------


def test_read_raw_data_sends_the_exact_instruction_and_returns_the_reply_bytes(rig):
    bus, controller, servos = rig
    bus.script(1, Raw(h("FF FF 01 06 00 10 20 30 40 58")))
    assert controller.read_raw_data(1, 0, 4) == [16, 32, 48, 64]
    assert wire(bus) == [h("FF FF 01 04 02 00 04 F4")]


@pytest.mark.parametrize(
    "servo_id, addr, memory, packet",
    [
        (1, 36, "00 08", h("FF FF 01 04 02 24 02 D2")),
        # no AX register covers 19 to 23
        (2, 19, "13 14 15 16 17", instruction_packet("v1", 2, READ, bytes([19, 5]))),
    ],
    ids=["present-position", "no-register"],
)
def test_read_raw_data_returns_the_servo_memory(rig, servo_id, addr, memory, packet):
    bus, controller, servos = rig
    servos[servo_id].set(addr, h(memory))
    assert controller.read_raw_data(servo_id, addr, len(h(memory))) == list(h(memory))
    assert wire(bus) == [packet]


@pytest.mark.parametrize("reply", ["01 02", "", "01 02 03 04 05 06"])
def test_read_raw_data_returns_whatever_count_the_servo_sent(rig, reply):
    bus, controller, servos = rig
    bus.script(1, Params(h(reply)))
    assert controller.read_raw_data(1, 0, 4) == list(h(reply))


@pytest.mark.parametrize(
    "addr, data, packet, stored",
    [
        (19, [0xA1, 0xB2, 0xC3], instruction_packet("v1", 1, WRITE, h("13 A1 B2 C3")), (18, "00 A1 B2 C3 00")),
        (25, [1], h("FF FF 01 04 03 19 01 DD"), (25, "01")),
        (25, [], h("FF FF 01 03 03 19 DF"), (25, "00")),
    ],
    ids=["in-order", "one-byte", "no-bytes"],
)
def test_write_raw_data_sends_the_bytes_in_order_and_the_servo_stores_them(rig, addr, data, packet, stored):
    bus, controller, servos = rig
    assert controller.write_raw_data(1, addr, data) is None
    assert wire(bus) == [packet]
    stored_addr, stored_bytes = stored
    assert servos[1].get(stored_addr, len(h(stored_bytes))) == h(stored_bytes)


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


# --- raw data: several servos ----------------------------------------------------


@pytest.mark.parametrize(
    "ids, addr, packet, expected",
    [
        ([1, 2], 0, h("FF FF FE 06 82 00 02 01 02 74"), [h("0C 01"), h("AA 55")]),
        ([1, 2], 36, h("FF FF FE 06 82 24 02 01 02 50"), [h("00 08"), h("00 0C")]),
        ([], 36, h("FF FF FE 04 82 24 02 55"), []),
        ([], 0, instruction_packet("v1", BROADCAST, SYNC_READ, h("00 02")), []),
    ],
    ids=["address-0", "address-36", "no-ids", "no-ids-address-0"],
)
def test_sync_read_raw_data_sends_the_exact_instruction_and_returns_bytes_per_servo(rig, ids, addr, packet,
                                                                                   expected):
    bus, controller, servos = rig
    servos[1].set(0, h("0C 01"))
    servos[2].set(0, h("AA 55"))
    servos[1].set(36, h("00 08"))
    servos[2].set(36, h("00 0C"))
    result = controller.sync_read_raw_data(ids, addr, 2)
    assert result == expected
    assert all(type(item) is bytes for item in result)
    assert wire(bus) == [packet]


@pytest.mark.parametrize(
    "data, packet, stored",
    [
        ([[0, 2], [0, 2]], "FF FF FE 0A 83 1E 02 01 00 02 02 00 02 4D", ["00 02", "00 02"]),
        ([b"\x00\x02", bytearray(b"\x00\x02")], "FF FF FE 0A 83 1E 02 01 00 02 02 00 02 4D", ["00 02", "00 02"]),
        ([(0, 2), b"\x00\x02"], "FF FF FE 0A 83 1E 02 01 00 02 02 00 02 4D", ["00 02", "00 02"]),
        ([[0, 8], [0, 4]], "FF FF FE 0A 83 1E 02 01 00 08 02 00 04 45", ["00 08", "00 04"]),
        ([b"\x00\x08", [0, 4]], "FF FF FE 0A 83 1E 02 01 00 08 02 00 04 45", ["00 08", "00 04"]),
    ],
    ids=["lists", "bytes-and-bytearray", "tuple-and-bytes", "other-lists", "bytes-and-list"],
)
def test_sync_write_raw_data_sends_the_exact_instruction(rig, data, packet, stored):
    bus, controller, servos = rig
    assert controller.sync_write_raw_data([1, 2], 30, data) is None
    assert wire(bus) == [h(packet)]
    assert [servos[1].get(30, 2), servos[2].get(30, 2)] == [h(s) for s in stored]


@pytest.mark.parametrize(
    "ids, data, error",
    [
        ([1], ["\x00\x02"], TypeError),
        ([1], [[0, 256]], OverflowError),
        ([1], (b"\x00\x02",), TypeError),
        # entries of different lengths
        ([1, 2], [[1], [1, 2]], ValueError),
        ([1, 2], [b"\x00\x02", b"\x00"], ValueError),
        # a data list of another length than ids
        ([1, 2], [b"\x01"], ValueError),
        ([1], [b"\x01", b"\x02"], ValueError),
        ([], [b"\x01"], ValueError),
        ([1], [[0, 8], [0, 4]], ValueError),
        ([1, 2], [[0, 8]], ValueError),
        ([1], [], ValueError),
    ],
    ids=["str-entry", "byte-overflow", "tuple-outer", "second-entry-longer", "second-entry-shorter",
         "fewer-data", "more-data", "no-ids", "more-lists", "fewer-lists", "no-data"],
)
def test_sync_write_raw_data_refuses_bad_data_and_sends_nothing(rig, ids, data, error):
    bus, controller, servos = rig
    with pytest.raises(error):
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
    assert packet[3] == 0xFF  # the length byte: parameters + instruction + checksum


@pytest.mark.parametrize(
    "method, length",
    [("sync_read_raw_data", 1), ("sync_read_punch", None), ("sync_read_goal_position", None)],
    ids=["sync-read-raw-data", "sync-read-register", "sync-read-radians"],
)
def test_sync_read_of_the_longest_instruction_waits_for_absent_servos(rig, method, length):
    bus, controller, servos = rig
    args = (0, length) if length else ()
    with pytest.raises(ValueError, match=r"^Instruction too long"):
        getattr(controller, method)([9] * 252, *args)
    assert_nothing_sent(bus)

    # Nobody answers as servo 9; only the packet matters here.
    with pytest.raises(RuntimeError, match=r"^Operation timed out$"):
        getattr(controller, method)([9] * 251, *args)
    (packet,) = wire(bus)
    assert len(packet) == 6 + 253
    assert packet[3] == 0xFF


@pytest.mark.parametrize(
    "Controller, method, width, most",
    [
        pytest.param(controller, method, width, most, id=f"{model}-{method}")
        for model, controller in (("ax", AX), ("mx", MX))
        for method, width, most in [
            ("sync_write_id", 1, 125),
            ("sync_write_punch", 2, 83),
            ("sync_write_raw_goal_position", 2, 83),
            ("sync_write_goal_position", 2, 83),
        ]
    ] + [
        pytest.param(MX, "sync_write_goal_acceleration", 1, 125, id="mx-sync_write_goal_acceleration"),
        pytest.param(MX, "sync_write_multi_turn_offset", 2, 83, id="mx-sync_write_multi_turn_offset"),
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


# --- reads ---------------------------------------------------------------------


@pytest.mark.parametrize(
    "method, fault, message",
    [
        ("read_id", Silent(), "Operation timed out"),
        ("read_id", Truncate(5), "Operation timed out"),
        ("read_id", WrongId(5), "Parsing error"),
        ("read_id", Raw(h("FF FF 01")), "Operation timed out"),
        ("read_punch", Silent(), "Operation timed out"),
        ("read_punch", WrongId(2), "Parsing error"),
    ],
    ids=["silent", "truncated", "wrong-id", "header-only", "u16-silent", "u16-other-id"],
)
def test_read_raises_on_a_bad_reply_prints_nothing_and_the_next_read_works(rig, capfd, method, fault, message):
    bus, controller, servos = rig
    servos[1].set(48, h("20 01"))
    bus.script(1, fault)
    with pytest.raises(RuntimeError) as raised:
        getattr(controller, method)(1)
    assert str(raised.value) == message
    assert controller.read_id(1) == [1]
    assert controller.read_punch(1) == [288]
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


@pytest.mark.parametrize(
    "servo_id, error", [(256, OverflowError), (-1, OverflowError), (1.0, TypeError), ("1", TypeError)]
)
def test_read_refuses_an_id_that_is_not_a_byte_and_sends_nothing(rig, servo_id, error):
    bus, controller, servos = rig
    with pytest.raises(error):
        controller.read_id(servo_id)
    assert_nothing_sent(bus)


# --- failing writes --------------------------------------------------------------


@pytest.mark.parametrize("value", ["not a number", 5.0])
def test_write_reports_a_bad_id_before_looking_at_the_value(rig, value):
    bus, controller, servos = rig
    with pytest.raises(OverflowError):
        controller.write_id(300, value)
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


@pytest.mark.parametrize(
    "method, addr, packet",
    [("write_led", 25, "FF FF FE 04 03 19 01 E0"), ("write_torque_enable", 24, "FF FF FE 04 03 18 01 E1")],
)
def test_write_to_the_broadcast_id_takes_effect_but_times_out_waiting_for_a_reply(rig, method, addr, packet):
    bus, controller, servos = rig
    with pytest.raises(RuntimeError, match=r"^Operation timed out$"):
        getattr(controller, method)(BROADCAST, 1)
    assert wire(bus) == [h(packet)]
    assert [servo.get(addr, 1) for servo in servos.values()] == [b"\x01"] * 3
    assert getattr(controller, method.replace("write", "read"))(2) == [1]


# --- failing sync reads ----------------------------------------------------------


def test_sync_read_of_the_broadcast_id_treats_it_as_one_more_servo(rig):
    bus, controller, servos = rig
    # No servo answers as 254, so the read runs out of time waiting for it.
    with pytest.raises(RuntimeError, match=r"^Operation timed out$"):
        controller.sync_read_moving([254])
    assert wire(bus) == [h("FF FF FE 05 82 2E 01 FE 4D")]


@pytest.mark.parametrize("error", [0x01, 0x08, 0x80])
def test_sync_read_returns_values_when_replies_flag_errors(rig, error):
    bus, controller, servos = rig
    bus.script(2, ErrorByte(error))
    assert controller.sync_read_id([1, 2]) == [1, 2]


@pytest.mark.parametrize(
    "method, ids, scripts, message",
    [
        ("sync_read_id", [1, 2], {2: Silent()}, "Operation timed out"),
        ("sync_read_id", [1, 2, 3], {3: Silent()}, "Operation timed out"),
        # servo 3's reply arrives in servo 2's place
        ("sync_read_id", [1, 2, 3], {2: Silent()}, "Parsing error"),
        ("sync_read_id", [1, 2, 3], {1: WrongId(9)}, "Parsing error"),
        ("sync_read_goal_position", [1, 2], {2: Silent()}, "Operation timed out"),
        ("sync_read_goal_position", [1, 2, 3], {2: Silent()}, "Parsing error"),
        # the two replies swap places
        ("sync_read_goal_position", [1, 2],
         {1: Raw(h("FF FF 02 04 00 00 0C ED")), 2: Raw(h("FF FF 01 04 00 00 08 F2"))}, "Parsing error"),
    ],
    ids=["last-silent", "third-silent", "middle-silent", "wrong-id", "u16-last-silent", "u16-middle-silent",
         "out-of-order"],
)
def test_sync_read_fails_as_a_whole_on_a_bad_reply_and_the_next_one_works(rig, capfd, method, ids, scripts,
                                                                          message):
    bus, controller, servos = rig
    for servo_id, fault in scripts.items():
        bus.script(servo_id, fault)

    with pytest.raises(RuntimeError) as raised:
        getattr(controller, method)(ids)
    assert str(raised.value) == message
    # Replies still on their way when the call gave up are left to the next call's drain.
    bus.wait_quiet()
    assert controller.sync_read_id([1, 2, 3]) == [1, 2, 3]
    assert capfd.readouterr().out == ""


@pytest.mark.parametrize(
    "method, reply",
    [
        ("sync_read_id", h("FF FF 02 03 00 02 07")),
        ("sync_read_punch", h("FF FF 02 04 00 20 01 00")),
    ],
)
def test_sync_read_with_a_bad_checksum_fails_and_prints_that_reply(rig, capfd, method, reply):
    bus, controller, servos = rig
    bus.script(2, Raw(reply))

    with pytest.raises(RuntimeError, match=r"^Checksum error$"):
        getattr(controller, method)([1, 2, 3])
    assert capfd.readouterr().out == checksum_line(reply)
    # Servo 3's reply, still on its way when the call gave up, is left to the next call's drain.
    bus.wait_quiet()
    assert controller.sync_read_id([1, 2, 3]) == [1, 2, 3]
    assert capfd.readouterr().out == ""


def test_sync_read_checksum_diagnostic_is_exact(rig, capfd):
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
    "ids, error, message",
    [
        ((1, 2), TypeError, r"^argument 'ids': 'tuple' object is not an instance of 'list'$"),
        (None, TypeError, r"^argument 'ids': 'None' is not an instance of 'list'$"),
        (range(1, 3), TypeError, r"^argument 'ids'"),
        ([1, 256], OverflowError, OUT_OF_RANGE),
        ([256], OverflowError, OUT_OF_RANGE),
        ([-1], OverflowError, OUT_OF_RANGE),
        ([1.0], TypeError, None),
    ],
)
@pytest.mark.parametrize("method", ["sync_read_id", "sync_read_goal_position"])
def test_sync_read_refuses_bad_ids_and_sends_nothing(rig, method, ids, error, message):
    bus, controller, servos = rig
    with pytest.raises(error, match=message):
        getattr(controller, method)(ids)
    assert_nothing_sent(bus)


# --- sync writes -----------------------------------------------------------------


def test_sync_write_to_servos_not_on_the_bus_returns_none(rig):
    bus, controller, servos = rig
    assert controller.sync_write_led([7, 8], [1, 1]) is None
    assert wire(bus) == [instruction_packet("v1", BROADCAST, SYNC_WRITE, h("19 01 07 01 08 01"))]


def test_sync_write_converts_every_value_before_comparing_the_lengths(rig):
    bus, controller, servos = rig
    with pytest.raises(OverflowError):
        controller.sync_write_id([1], [5, 300])
    assert_nothing_sent(bus)


@pytest.mark.parametrize(
    "Controller, method",
    per_class(
        ax=[("sync_write_led",), ("sync_write_punch",), ("sync_write_goal_position",),
            ("sync_write_raw_ccw_angle_limit",)],
        mx=[("sync_write_led",), ("sync_write_multi_turn_offset",), ("sync_write_goal_position",),
            ("sync_write_raw_cw_angle_limit",)],
    ),
)
def test_sync_write_with_no_ids_sends_nothing(rig, method):
    bus, controller, servos = rig
    assert getattr(controller, method)([], []) is None
    with pytest.raises(ValueError):
        getattr(controller, method)([], [1])
    assert_nothing_sent(bus)


# --- angles in radians --------------------------------------------------------------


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


# --- each model's worked packets and value limits ------------------------------------


@pytest.mark.parametrize(
    "Controller, method, doc",
    per_class(ax=[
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
    ], mx=[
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
    ]),
)
def test_docstring_is_stored_exactly(Controller, method, doc):
    assert full_docstring(getattr(Controller, method)) == doc


@pytest.mark.parametrize(
    "Controller, method, reply, packet, expected",
    per_class(ax=[
        ("read_punch", "FF FF 01 04 00 34 12 B4", "FF FF 01 04 02 30 02 C6", [4660]),
        ("read_model_number", "FF FF 01 04 00 34 12 B4", "FF FF 01 04 02 00 02 F6", [4660]),
        ("read_id", "FF FF 01 03 00 01 FA", "FF FF 01 04 02 03 01 F4", [1]),
        ("read_led", "FF FF 01 03 00 FF FC", "FF FF 01 04 02 19 01 DE", [255]),
        ("read_present_load", "FF FF 01 04 00 00 04 F6", "FF FF 01 04 02 28 02 CE", [1024]),
        ("read_present_speed", "FF FF 01 04 00 00 06 F4", "FF FF 01 04 02 26 02 D0", [1536]),
        ("read_present_speed", "FF FF 01 04 00 FF FF FC", "FF FF 01 04 02 26 02 D0", [65535]),
        ("read_goal_position", "FF FF 01 04 00 00 02 F8", "FF FF 01 04 02 1E 02 D8", [0.0]),
        ("read_raw_goal_position", "FF FF 01 04 00 00 02 F8", "FF FF 01 04 02 1E 02 D8", [512]),
    ], mx=[
        ("read_punch", "FF FF 01 04 00 20 00 DA", "FF FF 01 04 02 30 02 C6", [32]),
        ("read_id", "FF FF 01 03 00 01 FA", "FF FF 01 04 02 03 01 F4", [1]),
        ("read_multi_turn_offset", "FF FF 01 04 00 00 FC FE", "FF FF 01 04 02 14 02 E2", [-1024]),
        ("read_torque_limit", "FF FF 01 04 00 00 FC FE", "FF FF 01 04 02 22 02 D4", [64512]),
        ("read_present_position", "FF FF 01 04 00 00 08 F2", "FF FF 01 04 02 24 02 D2", [0.0]),
        ("read_raw_present_position", "FF FF 01 04 00 FF FF FC", "FF FF 01 04 02 24 02 D2", [-1]),
        ("read_raw_goal_position", "FF FF 01 04 00 00 80 7A", "FF FF 01 04 02 1E 02 D8", [-32768]),
        ("read_present_speed", "FF FF 01 04 00 FF FF FC", "FF FF 01 04 02 26 02 D0", [65535]),
        ("read_goal_acceleration", "FF FF 01 03 00 FE FD", "FF FF 01 04 02 49 01 AE", [254]),
    ]),
)
def test_read_sends_the_exact_instruction_and_decodes_the_exact_reply(rig, method, reply, packet, expected):
    bus, controller, servos = rig
    bus.script(1, Raw(h(reply)))
    result = getattr(controller, method)(1)
    assert result == expected
    assert type(result[0]) is type(expected[0])
    assert wire(bus) == [h(packet)]


@pytest.mark.parametrize(
    "Controller, method, addr, memory, reply, width, value",
    per_class(ax=[
        ("read_led", 25, "01", "01 02", 1, 1),
        ("read_led", 25, "01", "", 1, 1),
        ("read_punch", 48, "34 12", "34", 2, 4660),
        ("read_punch", 48, "34 12", "34 12 00", 2, 4660),
        ("read_raw_present_position", 36, "00 02", "00", 2, 512),
        ("read_goal_position", 30, "00 02", "00 02 00", 2, 0.0),
    ], mx=[
        ("read_punch", 48, "20 01", "20", 2, 288),
        ("read_punch", 48, "20 01", "", 2, 288),
        ("read_multi_turn_offset", 20, "FE FF", "FE FF 00", 2, -2),
        ("read_goal_acceleration", 73, "05", "05 00", 1, 5),
        ("read_present_position", 36, "00 08", "00", 2, 0.0),
        ("read_raw_cw_angle_limit", 6, "FF FF", "FF FF FF", 2, -1),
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


@pytest.mark.parametrize(
    "Controller, call, packet",
    per_class(ax=[
        (lambda c: c.write_moving_speed(1, 512), "FF FF 01 05 03 20 00 02 D4"),
        (lambda c: c.write_punch(2, 32), "FF FF 02 05 03 30 20 00 A5"),
        (lambda c: c.write_id(1, 5), "FF FF 01 04 03 03 05 EF"),
        (lambda c: c.write_torque_enable(1, True), "FF FF 01 04 03 18 01 DE"),
        (lambda c: c.write_torque_enable(1, 2), "FF FF 01 04 03 18 02 DD"),
        (lambda c: c.write_ccw_compliance_margin(3, 5), "FF FF 03 04 03 1B 05 D5"),
        (lambda c: c.write_goal_position(1, 0.0), "FF FF 01 05 03 1E 00 02 D6"),
        (lambda c: c.write_raw_goal_position(1, 1024), "FF FF 01 05 03 1E 00 04 D4"),
        (lambda c: c.write_punch(value=32, id=2), "FF FF 02 05 03 30 20 00 A5"),
    ], ax_ids=[
        "moving_speed", "punch", "id", "torque_enable-true", "torque_enable-2", "ccw_compliance_margin",
        "goal_position", "raw-goal_position-1024", "keywords",
    ], mx=[
        (lambda c: c.write_id(1, 2), "FF FF 01 04 03 03 02 F2"),
        (lambda c: c.write_torque_enable(1, True), "FF FF 01 04 03 18 01 DE"),
        (lambda c: c.write_torque_enable(1, 2), "FF FF 01 04 03 18 02 DD"),
        (lambda c: c.write_punch(1, 288), "FF FF 01 05 03 30 20 01 A5"),
        (lambda c: c.write_moving_speed(1, 65535), "FF FF 01 05 03 20 FF FF D8"),
        (lambda c: c.write_multi_turn_offset(1, -2), "FF FF 01 05 03 14 FE FF E5"),
        (lambda c: c.write_multi_turn_offset(1, -32768), "FF FF 01 05 03 14 00 80 62"),
        (lambda c: c.write_goal_position(1, 0.0), "FF FF 01 05 03 1E 00 08 D0"),
        (lambda c: c.write_raw_goal_position(1, -1), "FF FF 01 05 03 1E FF FF DA"),
    ], mx_ids=[
        "id", "torque_enable-true", "torque_enable-2", "punch", "moving_speed-max", "multi_turn_offset",
        "multi_turn_offset-min", "goal_position", "raw-goal_position-negative",
    ]),
)
def test_write_sends_the_exact_instruction(rig, call, packet):
    bus, controller, servos = rig
    assert call(controller) is None
    assert wire(bus) == [h(packet)]


@pytest.mark.parametrize(
    "Controller, method, ids, replies, packet, expected",
    per_class(ax=[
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
    ], ax_ids=[
        "present_load", "present_temperature", "raw-goal_position", "goal_position", "present_position",
        "raw-present_position", "id-no-ids", "max_voltage_limit-no-ids", "goal_position-no-ids",
    ], mx=[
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
    ], mx_ids=[
        "punch", "multi_turn_offset", "present_load", "goal_position", "raw-goal_position", "raw-present_position",
        "id-no-ids", "goal_position-no-ids",
    ]),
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


@pytest.mark.parametrize(
    "Controller, method, bad_servo, reply, width",
    per_class(ax=[
        ("sync_read_led", 1, "", 1),
        ("sync_read_led", 2, "01 00", 1),
        ("sync_read_punch", 3, "01", 2),
        ("sync_read_present_position", 2, "00 02 00", 2),
        ("sync_read_raw_goal_position", 1, "", 2),
    ], mx=[
        ("sync_read_punch", 2, "20", 2),
        ("sync_read_multi_turn_offset", 1, "", 2),
        ("sync_read_goal_position", 3, "00 08 00", 2),
        ("sync_read_goal_acceleration", 2, "01 02", 1),
    ]),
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


@pytest.mark.parametrize(
    "Controller, call, packet",
    per_class(ax=[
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
    ], ax_ids=[
        "led", "max_voltage_limit", "moving_speed", "torque_enable-2", "punch-65535", "raw-goal_position",
        "raw-cw_angle_limit", "goal_position",
    ], mx=[
        (lambda c: c.sync_write_id([1, 2], [5, 6]), "FF FF FE 08 83 03 01 01 05 02 06 64"),
        (lambda c: c.sync_write_moving_speed([1, 2], [300, 1023]), "FF FF FE 0A 83 20 02 01 2C 01 02 FF 03 20"),
        (lambda c: c.sync_write_multi_turn_offset([1], [-2]), "FF FF FE 07 83 14 02 01 FE FF 63"),
        (lambda c: c.sync_write_led([1, 2], [1, 0]), "FF FF FE 08 83 19 01 01 01 02 00 58"),
        (lambda c: c.sync_write_torque_enable([1], [2]), "FF FF FE 06 83 18 01 01 02 5C"),
        (lambda c: c.sync_write_torque_enable([1], [True]), "FF FF FE 06 83 18 01 01 01 5D"),
        (lambda c: c.sync_write_goal_position([1, 2], [0.0, 1.5707963267948966]),
         "FF FF FE 0A 83 1E 02 01 00 08 02 00 0C 3D"),
    ], mx_ids=[
        "id", "moving_speed", "multi_turn_offset", "led", "torque_enable-2", "torque_enable-true", "goal_position",
    ]),
)
def test_sync_write_sends_the_exact_instruction_and_reads_nothing(rig, call, packet):
    bus, controller, servos = rig
    assert call(controller) is None
    assert wire(bus) == [h(packet)]
    assert bus.sent == b""


@pytest.mark.parametrize(
    "Controller, method, ids, values",
    per_class(ax=[
        ("sync_write_led", [1, 2], [1]),
        ("sync_write_led", [1, 2], [1, 0, 1]),
        ("sync_write_punch", [1, 2], [5, 6, 7]),
        ("sync_write_goal_position", [1, 2], [0.0]),
        ("sync_write_raw_goal_position", [1, 2], [512, 512, 512]),
    ], mx=[
        ("sync_write_id", [1, 2], [5, 6, 7]),
        ("sync_write_multi_turn_offset", [1, 2], [-2]),
        ("sync_write_goal_position", [1, 2], [0.0]),
        ("sync_write_goal_position", [1], [0.0, math.nan]),
        ("sync_write_raw_goal_position", [1], [2048, 2048]),
        ("sync_write_led", [], [1]),
    ], mx_ids=[
        "more-values", "fewer-values", "fewer-radians", "surplus-nan", "more-raw-values", "no-ids",
    ]),
)
def test_sync_write_refuses_values_of_another_length_than_ids_and_sends_nothing(rig, method, ids, values):
    bus, controller, servos = rig
    with pytest.raises(ValueError):
        getattr(controller, method)(ids, values)
    assert_nothing_sent(bus)
