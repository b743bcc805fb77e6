"""What the Protocol 2.0 controllers (XL-320, XL330, XL430) share, run on each
class: the class itself, ping, reboot, factory reset, the raw-data methods, and
how register reads, writes and sync transfers fail.

Their packets do not depend on the model, so one hex dump serves every class.
The worked packets and value limits of each model's own registers close the
module, as tables whose rows name their class.
"""

import pytest

from dynamixel_servos import BROADCAST, NOT_A_LIST, OUT_OF_RANGE, XL320, XL330, XL430, h, per_class
from fakebus import (
    REPLY_TIMEOUT,
    PING,
    READ,
    REBOOT,
    SYNC_READ,
    WRITE,
    BadChecksum,
    Delay,
    ErrorByte,
    Params,
    Raw,
    Silent,
    Truncate,
    WrongId,
    instruction_packet,
)
from servo_helpers import assert_nothing_sent, u16, wire

CLASSES = [pytest.param(XL320, id="xl320"), pytest.param(XL330, id="xl330"), pytest.param(XL430, id="xl430")]



@pytest.fixture(params=CLASSES)
def Controller(request):
    return request.param


# --- ping and reboot -------------------------------------------------------------


@pytest.mark.parametrize("method", ["ping", "reboot"])
def test_ping_and_reboot_of_an_absent_id_return_false(rig, method):
    bus, controller, servos = rig
    assert getattr(controller, method)(9) is False
    assert wire(bus) == [instruction_packet("v2", 9, {"ping": PING, "reboot": REBOOT}[method])]


@pytest.mark.parametrize("method", ["ping", "reboot"])
@pytest.mark.parametrize(
    "fault, answered",
    [
        (Silent(), False),
        (BadChecksum(), False),
        (WrongId(2), False),
        (WrongId(5), False),
        (Truncate(8), False),
        # a reply that flags an error is an answer all the same
        (ErrorByte(0x02), True),
        (ErrorByte(0x80), True),
    ],
    ids=["silent", "bad-crc", "other-id", "absent-id", "truncated", "error-bits-02", "error-bits-80"],
)
def test_ping_and_reboot_report_whether_a_valid_reply_came(rig, method, fault, answered):
    bus, controller, servos = rig
    bus.script(1, fault)
    assert getattr(controller, method)(1) is answered
    assert getattr(controller, method)(1) is True


def test_broadcast_ping_is_false_although_every_servo_answers(rig):
    bus, controller, servos = rig
    assert controller.ping(BROADCAST) is False
    assert wire(bus)[0] == instruction_packet("v2", BROADCAST, PING)


# --- factory reset ---------------------------------------------------------------

KEEP_ID_AND_BAUDRATE = (0x02, "FF FF FD 00 01 04 00 06 02 AB E6")
KEEP_ID = (0x01, "FF FF FD 00 01 04 00 06 01 A1 E6")
KEEP_NOTHING = (0xFF, "FF FF FD 00 01 04 00 06 FF A6 64")


@pytest.mark.parametrize(
    "args, kwargs, option, packet",
    [
        ((), {}, *KEEP_ID_AND_BAUDRATE),
        ((False,), {}, *KEEP_ID_AND_BAUDRATE),
        ((False, True), {}, *KEEP_ID_AND_BAUDRATE),
        ((), {"conserve_id_only": False}, *KEEP_ID_AND_BAUDRATE),
        ((True, False), {}, *KEEP_ID),
        ((), {"conserve_id_and_baudrate": False}, *KEEP_ID),
        ((False, False), {}, *KEEP_NOTHING),
        ((), {"conserve_id_only": False, "conserve_id_and_baudrate": False}, *KEEP_NOTHING),
    ],
    ids=["defaults", "id-only-false", "keep-id-and-baud", "kw-keep-id-and-baud", "keep-id", "kw-keep-id",
         "keep-nothing", "kw-keep-nothing"],
)
def test_factory_reset_is_always_sent_with_the_option_byte_of_its_flags(rig, args, kwargs, option, packet):
    bus, controller, servos = rig
    assert controller.factory_reset(1, *args, **kwargs) is None
    assert wire(bus) == [h(packet)]
    assert servos[1].factory_resets == [option]


@pytest.mark.parametrize(
    "args, kwargs, message",
    [
        ((0, 0), {}, r"^argument 'conserve_id_only': "),
        ((None, None), {}, r"^argument 'conserve_id_only'"),
        ((), {"conserve_id_only": 0}, r"^argument 'conserve_id_only': 'int' object is not an instance of 'bool'$"),
        ((), {"conserve_id_and_baudrate": 1}, r"^argument 'conserve_id_and_baudrate': 'int' object"),
        ((), {"conserve_id_only": None}, r"^argument 'conserve_id_only'"),
    ],
)
def test_factory_reset_flags_must_be_bools(rig, args, kwargs, message):
    bus, controller, servos = rig
    with pytest.raises(TypeError, match=message):
        controller.factory_reset(1, *args, **kwargs)
    assert_nothing_sent(bus)


def test_factory_reset_accepts_numpy_bools(rig):
    numpy = pytest.importorskip("numpy")
    bus, controller, servos = rig
    controller.factory_reset(1, numpy.True_, numpy.False_)
    assert wire(bus) == [h("FF FF FD 00 01 04 00 06 01 A1 E6")]


@pytest.mark.parametrize(
    "servo_id, fault, message",
    [(9, None, "Operation timed out"), (1, Silent(), "Operation timed out"), (1, BadChecksum(), "Checksum error")],
    ids=["absent", "reply-lost", "bad-crc"],
)
def test_factory_reset_raises_without_a_valid_reply_although_the_servo_reset(rig, servo_id, fault, message):
    bus, controller, servos = rig
    if fault:
        bus.script(servo_id, fault)
    with pytest.raises(RuntimeError) as raised:
        controller.factory_reset(servo_id)
    assert str(raised.value) == message
    if servo_id in servos:
        assert servos[servo_id].factory_resets == [0x02]


# --- raw data: one servo ---------------------------------------------------------


def test_read_raw_data_sends_the_exact_instruction_and_decodes_the_exact_reply(rig):
    bus, controller, servos = rig
    bus.script(1, Raw(h("FF FF FD 00 01 07 00 55 00 5E 01 1E 15 47")))
    assert controller.read_raw_data(1, 0, 3) == [94, 1, 30]
    assert wire(bus) == [h("FF FF FD 00 01 07 00 02 00 00 03 00 22 D7")]


def test_read_raw_data_returns_the_servo_memory_as_a_list_of_ints(rig):
    bus, controller, servos = rig
    servos[1].set(132, h("00 08 00 00"))

    result = controller.read_raw_data(1, 132, 4)

    assert result == [0, 8, 0, 0] and type(result) is list
    assert wire(bus) == [h("FF FF FD 00 01 07 00 02 84 00 04 00 1D 15")]


@pytest.mark.parametrize(
    "addr, length, reply, expected",
    [(24, 0, None, []), (24, 0, b"\x07", [7]), (100, 1, b"\x01\x02\x03", [1, 2, 3]), (100, 4, b"", [])],
    ids=["length-0", "length-0-with-a-byte", "longer-reply", "empty-reply"],
)
def test_read_raw_data_returns_whatever_the_reply_carries(rig, addr, length, reply, expected):
    bus, controller, servos = rig
    if reply is not None:
        bus.script(1, Params(reply))
    assert controller.read_raw_data(1, addr, length) == expected
    assert wire(bus) == [instruction_packet("v2", 1, READ, bytes([addr, 0, length, 0]))]


@pytest.mark.parametrize(
    "addr, data, packet",
    [
        (24, [1, 1], h("FF FF FD 00 01 07 00 03 18 00 01 01 5A 3B")),
        (24, [], h("FF FF FD 00 01 05 00 03 18 00 6B 75")),
        (64, [1], h("FF FF FD 00 01 06 00 03 40 00 01 DB 66")),
        (64, [], instruction_packet("v2", 1, WRITE, h("40 00"))),
    ],
    ids=["two-bytes", "no-bytes", "one-byte", "address-alone"],
)
def test_write_raw_data_sends_the_exact_instruction(rig, addr, data, packet):
    bus, controller, servos = rig
    assert controller.write_raw_data(1, addr, data) is None
    assert wire(bus) == [packet]
    assert servos[1].get(addr, len(data)) == bytes(data)


def test_write_raw_data_to_a_silent_servo_times_out(rig):
    bus, controller, servos = rig
    bus.script(1, Silent())
    with pytest.raises(RuntimeError, match=r"^Operation timed out$"):
        controller.write_raw_data(1, 64, [1])


# --- raw data: several servos ----------------------------------------------------


def test_sync_read_raw_data_sends_the_exact_instruction_and_decodes_the_exact_replies(rig):
    bus, controller, servos = rig
    bus.script(1, Raw(h("FF FF FD 00 01 06 00 55 00 00 02 C9 5B")))
    bus.script(2, Raw(h("FF FF FD 00 02 06 00 55 00 FF 01 FC DA")))
    assert controller.sync_read_raw_data([1, 2], 37, 2) == [b"\x00\x02", b"\xff\x01"]
    assert wire(bus) == [h("FF FF FD 00 FE 09 00 82 25 00 02 00 01 02 67 7A")]


def test_sync_read_raw_data_returns_bytes_per_servo(rig):
    bus, controller, servos = rig
    servos[1].set(132, h("00 08 00 00"))
    servos[2].set(132, h("00 04 00 00"))

    result = controller.sync_read_raw_data([1, 2], 132, 4)

    assert result == [h("00 08 00 00"), h("00 04 00 00")]
    assert all(type(item) is bytes for item in result)
    assert wire(bus) == [h("FF FF FD 00 FE 09 00 82 84 00 04 00 01 02 CE FA")]


def test_sync_read_raw_data_of_no_ids_sends_the_instruction_and_returns_an_empty_list(rig):
    bus, controller, servos = rig
    assert controller.sync_read_raw_data([], 132, 4) == []
    assert wire(bus) == [instruction_packet("v2", BROADCAST, SYNC_READ, h("84 00 04 00"))]


def test_sync_read_raw_data_keeps_each_reply_length_and_the_id_order(rig):
    bus, controller, servos = rig
    servos[3].set(10, h("33 33"))
    servos[1].set(10, h("11 11"))
    bus.script(1, Params(h("11")))
    assert controller.sync_read_raw_data([3, 1], 10, 2) == [h("33 33"), h("11")]


def test_sync_read_raw_data_fails_as_a_whole_when_the_second_servo_is_silent(rig):
    bus, controller, servos = rig
    bus.script(2, Silent())
    with pytest.raises(RuntimeError, match=r"^Operation timed out$"):
        controller.sync_read_raw_data([1, 2], 0, 1)
    assert controller.sync_read_raw_data([1, 2], 0, 1) == [b"\x00", b"\x00"]


@pytest.mark.parametrize(
    "addr, data, packet, stored",
    [
        (30, [[0, 2], [255, 1]], "FF FF FD 00 FE 0D 00 83 1E 00 02 00 01 00 02 02 FF 01 05 AD", ["00 02", "FF 01"]),
        (30, [b"\x00\x02", bytearray(b"\xff\x01")], "FF FF FD 00 FE 0D 00 83 1E 00 02 00 01 00 02 02 FF 01 05 AD",
         ["00 02", "FF 01"]),
        (116, [[0, 8, 0, 0], [0, 4, 0, 0]],
         "FF FF FD 00 FE 11 00 83 74 00 04 00 01 00 08 00 00 02 00 04 00 00 98 4C", ["00 08 00 00", "00 04 00 00"]),
    ],
    ids=["lists", "bytes-and-bytearray", "four-bytes"],
)
def test_sync_write_raw_data_sends_the_exact_instruction(rig, addr, data, packet, stored):
    bus, controller, servos = rig
    assert controller.sync_write_raw_data([1, 2], addr, data) is None
    assert wire(bus) == [h(packet)]
    assert [servos[1].get(addr, len(data[0])), servos[2].get(addr, len(data[1]))] == [h(s) for s in stored]


@pytest.mark.parametrize("kind", [list, tuple, bytes, bytearray])
def test_sync_write_raw_data_takes_any_byte_sequence_per_servo(rig, kind):
    bus, controller, servos = rig
    controller.sync_write_raw_data([1, 2], 116, [kind([0, 8, 0, 0]), kind([0, 4, 0, 0])])
    assert wire(bus) == [
        h("FF FF FD 00 FE 11 00 83 74 00 04 00 01 00 08 00 00 02 00 04 00 00 98 4C")
    ]


@pytest.mark.parametrize(
    "ids, data, error, message",
    [
        ([1, 2], [[1], [1, 2]], ValueError, None),
        ([1, 2], [[1, 1], [2]], ValueError, None),
        ([1, 2], [[1]], ValueError, None),
        ([1], [[1], [2]], ValueError, None),
        ([1], [], ValueError, None),
        ([], [[1]], ValueError, None),
        ([1], ["ab"], TypeError, None),
        ([1], [5], TypeError, r"^'int' object is not an instance of 'Sequence'$"),
        ([1], [[256]], OverflowError, None),
        ((1,), [[1]], TypeError, rf"^argument 'ids': {NOT_A_LIST}"),
        ([1], ([1],), TypeError, rf"^argument 'data': {NOT_A_LIST}"),
    ],
    ids=["second-entry-longer", "second-entry-shorter", "fewer-entries", "more-entries", "no-data", "no-ids",
         "text-entry", "int-entry", "byte-overflow", "tuple-ids", "tuple-data"],
)
def test_sync_write_raw_data_refuses_bad_data_and_sends_nothing(rig, ids, data, error, message):
    bus, controller, servos = rig
    with pytest.raises(error, match=message):
        controller.sync_write_raw_data(ids, 116, data)
    assert_nothing_sent(bus)


def test_sync_write_raw_data_of_no_ids_and_no_data_sends_nothing(rig):
    bus, controller, servos = rig
    assert controller.sync_write_raw_data([], 116, []) is None
    assert_nothing_sent(bus)


# --- single reads ----------------------------------------------------------------


@pytest.mark.parametrize("servo_id", [256, -1])
def test_read_refuses_an_id_outside_a_byte_and_sends_nothing(rig, servo_id):
    bus, controller, servos = rig
    with pytest.raises(OverflowError):
        controller.read_id(servo_id)
    assert_nothing_sent(bus)


@pytest.mark.parametrize(
    "Controller, method, addr, memory, value",
    per_class(
        xl330=[("read_model_information", 2, "FF FF FD 00", 0x00FDFFFF)],
        xl430=[("read_model_information", 2, "FF FF FD 00", 0x00FDFFFF)],
        xl430_control=[("read_present_position", 132, "FF FF FD 00", 0x00FDFFFF)],
    ),
)
def test_read_removes_the_stuffing_from_the_reply(rig, method, addr, memory, value):
    bus, controller, servos = rig
    servos[1].set(addr, h(memory))
    assert getattr(controller, method)(1) == [value]
    assert h("FF FF FD FD 00") in bus.sent


# --- single writes ---------------------------------------------------------------


@pytest.mark.parametrize("servo_id, value", [(256, "x"), (300, "not a number")])
def test_write_reports_a_bad_id_before_looking_at_the_value(rig, servo_id, value):
    bus, controller, servos = rig
    with pytest.raises(OverflowError, match=OUT_OF_RANGE):
        controller.write_id(servo_id, value)
    assert_nothing_sent(bus)


@pytest.mark.parametrize(
    "Controller, method, addr, value, error, stored",
    per_class(
        xl330=[("write_id", 7, 5, 0x02, "05")],
        xl430=[("write_id", 7, 5, 0x02, "05")],
        xl430_control=[("write_goal_position", 116, 5000, 0x01, "88 13 00 00")],
    ),
)
def test_write_returns_none_when_the_reply_flags_an_error(rig, method, addr, value, error, stored):
    bus, controller, servos = rig
    bus.script(1, ErrorByte(error))
    assert getattr(controller, method)(1, value) is None
    assert servos[1].get(addr, len(h(stored))) == h(stored)


@pytest.mark.parametrize("Controller", [XL330, XL430], ids=["xl330", "xl430"])
def test_write_to_a_silent_servo_times_out_and_the_next_write_works(rig):
    bus, controller, servos = rig
    bus.script(1, Silent())
    with pytest.raises(RuntimeError, match=r"^Operation timed out$"):
        controller.write_pwm_limit(1, 100)
    controller.write_pwm_limit(1, 200)
    assert servos[1].get(36, 2) == u16(200)


# --- sync reads ------------------------------------------------------------------


@pytest.mark.parametrize("Controller", [XL330, XL430], ids=["xl330", "xl430"])
def test_sync_read_of_a_repeated_id_reads_one_reply_per_entry(rig):
    bus, controller, servos = rig
    bus.script(3, Params(b"\x07"), Params(b"\x09"))

    assert controller.sync_read_id([3, 3]) == [7, 9]
    assert wire(bus) == [instruction_packet("v2", BROADCAST, SYNC_READ, h("07 00 01 00 03 03"))]


def test_sync_read_returns_values_when_replies_flag_errors(rig):
    bus, controller, servos = rig
    bus.script(2, ErrorByte(0x80))
    assert controller.sync_read_id([1, 2]) == [1, 2]


@pytest.mark.parametrize(
    "Controller, ids, faults, message",
    per_class(xl320=[
        ([1, 2], {2: Silent()}, "Operation timed out"),
        # servo 3 answers where servo 2 should have
        ([1, 2, 3], {2: Silent()}, "Incorrect id (2 instead of 3)"),
        ([1, 2], {1: WrongId(5)}, "Incorrect id (1 instead of 5)"),
        ([1, 2], {2: BadChecksum()}, "Checksum error"),
    ], xl320_ids=[
        "last-silent", "middle-silent", "other-id", "bad-crc",
    ], xl330=[
        ([1, 2], {2: Silent()}, "Operation timed out"),
        ([1, 2], {2: BadChecksum()}, "Checksum error"),
        # servo 3 answers where servo 2 should have
        ([1, 2, 3], {2: Silent()}, "Incorrect id (2 instead of 3)"),
        ([1, 2, 3], {1: Params(b"")}, "Unexpected reply length: expected 1 bytes, got 0"),
        ([1, 2, 3], {2: Params(b"\x02\x02")}, "Unexpected reply length: expected 1 bytes, got 2"),
    ], xl330_ids=[
        "silent", "bad-crc", "silent-then-next-answers", "first-empty", "second-too-wide",
    ], xl430=[
        # servo 2 answers only once the call has given up: its reply is stale by then
        ([1, 2], {1: Silent(), 2: Delay(2 * REPLY_TIMEOUT)}, "Operation timed out"),
        ([1, 2], {1: Silent()}, "Incorrect id (1 instead of 2)"),
        ([1, 2], {2: BadChecksum()}, "Checksum error"),
        ([1, 2], {1: Params(b"")}, "Unexpected reply length: expected 1 bytes, got 0"),
        ([1, 2], {2: Params(b"\x02\x02")}, "Unexpected reply length: expected 1 bytes, got 2"),
    ], xl430_ids=[
        "first-silent", "first-silent-second-answers", "second-bad-crc", "first-empty", "second-too-wide",
    ]),
)
def test_sync_read_fails_as_a_whole_on_a_bad_reply_and_the_next_one_works(rig, ids, faults, message):
    bus, controller, servos = rig
    for servo_id, fault in faults.items():
        bus.script(servo_id, fault)

    with pytest.raises(RuntimeError) as raised:
        controller.sync_read_id(ids)
    assert str(raised.value) == message
    # Replies still on their way when the call gave up are left to the next call's drain.
    bus.wait_quiet()
    assert controller.sync_read_id([1, 2, 3]) == [1, 2, 3]


@pytest.mark.parametrize(
    "ids, error, message",
    [
        ((1, 2), TypeError, rf"^argument 'ids': {NOT_A_LIST}"),
        (None, TypeError, r"^argument 'ids': 'None' is not an instance of 'list'$"),
        (range(1, 3), TypeError, r"^argument 'ids'"),
        ([1, 256], OverflowError, None),
        ([1, -1], OverflowError, None),
        ([1, "2"], TypeError, None),
    ],
)
def test_sync_read_refuses_bad_ids_and_sends_nothing(rig, ids, error, message):
    bus, controller, servos = rig
    with pytest.raises(error, match=message):
        controller.sync_read_id(ids)
    assert_nothing_sent(bus)


# --- sync writes -----------------------------------------------------------------


@pytest.mark.parametrize(
    "Controller, method, addr, ids, values, message",
    per_class(xl320=[
        ("sync_write_led", 25, [1, 2, 3], [1, 0], "ids and values differ in length: 3 ids, 2 values"),
        ("sync_write_led", 25, [1], [1, 0, 1], "ids and values differ in length: 1 ids, 3 values"),
        ("sync_write_id", 3, [], [7], "ids and values differ in length: 0 ids, 1 values"),
        ("sync_write_goal_position", 30, [1], [], "ids and values differ in length: 1 ids, 0 values"),
    ], xl330=[
        ("sync_write_id", 7, [1, 2], [10], "ids and values differ in length: 2 ids, 1 values"),
        ("sync_write_id", 7, [1], [10, 20], "ids and values differ in length: 1 ids, 2 values"),
        ("sync_write_id", 7, [], [5], "ids and values differ in length: 0 ids, 1 values"),
        ("sync_write_id", 7, [1], [], "ids and values differ in length: 1 ids, 0 values"),
    ], xl430=[
        ("sync_write_id", 7, [1, 2, 3], [10, 20], "ids and values differ in length: 3 ids, 2 values"),
        ("sync_write_id", 7, [1], [10, 20], "ids and values differ in length: 1 ids, 2 values"),
        ("sync_write_id", 7, [], [5], "ids and values differ in length: 0 ids, 1 values"),
        ("sync_write_id", 7, [1, 2], [], "ids and values differ in length: 2 ids, 0 values"),
    ], xl430_control=[
        ("sync_write_led", 65, [1, 2, 3], [1], "ids and values differ in length: 3 ids, 1 values"),
        ("sync_write_led", 65, [1], [1, 0, 1], "ids and values differ in length: 1 ids, 3 values"),
        ("sync_write_led", 65, [], [5], "ids and values differ in length: 0 ids, 1 values"),
    ]),
)
def test_sync_write_refuses_lists_of_different_lengths_and_sends_nothing(rig, method, addr, ids, values, message):
    bus, controller, servos = rig
    before = [servo.get(addr, 1) for servo in servos.values()]
    with pytest.raises(ValueError) as raised:
        getattr(controller, method)(ids, values)
    assert str(raised.value) == message
    assert_nothing_sent(bus)
    assert [servo.get(addr, 1) for servo in servos.values()] == before


@pytest.mark.parametrize(
    "Controller, method",
    per_class(
        xl320=[("sync_write_led",), ("sync_write_goal_position",), ("sync_write_punch",)],
        xl330=[("sync_write_homing_offset",)],
        xl430=[("sync_write_homing_offset",), ("sync_write_goal_position",)],
    ),
)
def test_sync_write_of_no_ids_and_no_values_sends_nothing(rig, method):
    bus, controller, servos = rig
    assert getattr(controller, method)([], []) is None
    assert_nothing_sent(bus)


@pytest.mark.parametrize(
    "Controller, method, addr, value",
    per_class(xl330=[("sync_write_id", 7, 9)], xl430_control=[("sync_write_led", 65, 1)]),
)
def test_sync_write_fills_the_protocol_length_limit_but_no_further(rig, method, addr, value):
    bus, controller, servos = rig
    # 4 bytes of address and width, then 2 bytes per u8 entry: 32764 entries make 65532.
    with pytest.raises(ValueError, match=r"^Instruction too long"):
        getattr(controller, method)([1] * 32765, [0] * 32765)
    assert_nothing_sent(bus)

    getattr(controller, method)([1] * 32763 + [2], [0] * 32763 + [value])
    (packet,) = wire(bus)
    assert packet[5:7] == h("FF FF") and len(packet) == 7 + 0xFFFF
    assert servos[2].get(addr, 1) == bytes([value])


# --- each model's worked packets and value limits ------------------------------------


@pytest.mark.parametrize(
    "Controller, method, addr, memory, expected",
    per_class(xl320=[
        ("read_model_number", 0, "FF FF", 65535),
        ("read_present_position", 37, "FF FF", -1),
        ("read_goal_position", 30, "00 80", -32768),
        ("read_goal_position", 30, "FF 7F", 32767),
        ("read_punch", 51, "00 80", 32768),
        ("read_cw_angle_limit", 6, "38 FF", 65336),
        ("read_present_position", 37, "38 FF", -200),
        ("read_hardware_error_status", 50, "FF", 255),
    ], xl330=[
        ("read_homing_offset", 20, "FF FF FF FF", -1),
        ("read_model_information", 2, "FF FF FF FF", 4294967295),
        ("read_homing_offset", 20, "00 00 00 80", -2147483648),
        ("read_moving_threshold", 24, "00 00 00 80", 2147483648),
        ("read_homing_offset", 20, "FF FF FF 7F", 2147483647),
        ("read_max_voltage_limit", 32, "FF FF", 65535),
        ("read_temperature_limit", 31, "FF", 255),
    ], xl430=[
        ("read_homing_offset", 20, "FF FF FF 7F", 2147483647),
        ("read_moving_threshold", 24, "00 00 00 80", 2147483648),
        ("read_max_voltage_limit", 32, "FF FF", 65535),
        ("read_temperature_limit", 31, "FF", 255),
        ("read_firmware_version", 6, "80", 128),
    ]),
)
def test_read_decodes_the_limits_of_each_raw_type(rig, method, addr, memory, expected):
    bus, controller, servos = rig
    servos[1].set(addr, h(memory))
    assert getattr(controller, method)(1) == [expected]


@pytest.mark.parametrize(
    "Controller, method, addr, data, expected",
    per_class(xl330=[
        ("sync_read_homing_offset", 20, "FF FF FF FF", -1),
        ("sync_read_model_information", 2, "FF FF FF FF", 4294967295),
        ("sync_read_homing_offset", 20, "00 00 00 80", -2147483648),
        ("sync_read_acceleration_limit", 40, "00 00 00 80", 2147483648),
        ("sync_read_min_voltage_limit", 34, "FF FF", 65535),
    ], xl430=[
        ("sync_read_homing_offset", 20, "00 00 00 80", -2147483648),
        ("sync_read_model_information", 2, "FF FF FF FF", 4294967295),
        ("sync_read_max_position_limit", 48, "FF FF FF FF", 4294967295),
        ("sync_read_min_voltage_limit", 34, "FF FF", 65535),
        ("sync_read_shutdown", 63, "FF", 255),
    ]),
)
def test_sync_read_decodes_the_limits_of_each_raw_type(rig, method, addr, data, expected):
    bus, controller, servos = rig
    servos[1].set(addr, h(data))
    servos[2].set(addr, bytes(len(h(data))))
    assert getattr(controller, method)([1, 2]) == [expected, 0]


@pytest.mark.parametrize(
    "Controller, method, addr, memory, fault, message, value",
    per_class(xl320=[
        ("read_punch", 51, "20 01", Silent(), "Operation timed out", 288),
        ("read_punch", 51, "20 01", Truncate(10), "Operation timed out", 288),
        ("read_punch", 51, "20 01", BadChecksum(), "Checksum error", 288),
        ("read_punch", 51, "20 01", WrongId(2), "Incorrect id (1 instead of 2)", 288),
    ], xl320_ids=[
        "silent", "truncated", "bad-crc", "other-id",
    ], xl330=[
        ("read_id", 7, "01", Silent(), "Operation timed out", 1),
        ("read_id", 7, "01", Truncate(9), "Operation timed out", 1),
        ("read_id", 7, "01", BadChecksum(), "Checksum error", 1),
        ("read_id", 7, "01", WrongId(5), "Incorrect id (1 instead of 5)", 1),
    ], xl330_ids=[
        "silent", "truncated", "bad-crc", "wrong-id",
    ], xl430=[
        ("read_buad_rate", 8, "03", Silent(), "Operation timed out", 3),
        ("read_buad_rate", 8, "03", Truncate(9), "Operation timed out", 3),
        ("read_buad_rate", 8, "03", BadChecksum(), "Checksum error", 3),
        ("read_buad_rate", 8, "03", WrongId(5), "Incorrect id (1 instead of 5)", 3),
    ], xl430_ids=[
        "silent", "truncated", "bad-crc", "wrong-id",
    ]),
)
def test_read_raises_on_a_bad_reply_and_the_next_read_works(rig, method, addr, memory, fault, message, value):
    bus, controller, servos = rig
    servos[1].set(addr, h(memory))
    bus.script(1, fault)

    with pytest.raises(RuntimeError) as raised:
        getattr(controller, method)(1)
    assert str(raised.value) == message
    assert getattr(controller, method)(1) == [value]


@pytest.mark.parametrize(
    "Controller, method, addr, memory, reply, width, got, value",
    per_class(xl320=[
        ("read_led", 25, "01", Params(h("")), 1, 0, 1),
        ("read_id", 3, "01", Params(h("01 00")), 1, 2, 1),
        ("read_punch", 51, "20 01", Params(h("20")), 2, 1, 288),
        ("read_goal_position", 30, "38 FF", Params(h("38 FF 00")), 2, 3, -200),
        ("read_present_position", 37, "38 FF", Params(h("")), 2, 0, -200),
    ], xl330=[
        ("read_id", 7, "09", Params(h("")), 1, 0, 9),
        ("read_pwm_limit", 36, "75 03", Params(h("75")), 2, 1, 885),
        ("read_homing_offset", 20, "00 FC FF FF", Params(h("00 FC FF FF 00")), 4, 5, -1024),
        ("read_raw_max_position_limit", 48, "00 08 00 00", Params(h("00 08")), 4, 2, 2048),
        ("read_max_position_limit", 48, "00 08 00 00", Params(h("00 08 00")), 4, 3, 0.0),
    ], xl430=[
        ("read_id", 7, "09", Raw(h("FF FF FD 00 01 06 00 55 00 01 00 C5 5D")), 1, 2, 9),
        ("read_id", 7, "09", Raw(h("FF FF FD 00 01 04 00 55 00 A1 0C")), 1, 0, 9),
        ("read_pwm_limit", 36, "75 03", Params(h("75")), 2, 1, 885),
        ("read_homing_offset", 20, "00 FC FF FF", Params(h("00 FC FF FF 00")), 4, 5, -1024),
        ("read_max_position_limit", 48, "FF 0F 00 00", Params(h("FF 0F")), 4, 2, 4095),
    ], xl430_ids=[
        "u8-got-2", "u8-got-0", "u16-got-1", "i32-got-5", "u32-got-2",
    ], xl430_control=[
        ("read_led", 65, "01", Params(h("01 00")), 1, 2, 1),
        ("read_goal_pwm", 100, "2C 01", Params(h("")), 2, 0, 300),
        ("read_present_position", 132, "00 08 00 00", Params(h("00 08 00")), 4, 3, 2048),
    ]),
)
def test_read_with_a_reply_of_the_wrong_width_raises_and_the_next_read_works(
        rig, method, addr, memory, reply, width, got, value):
    bus, controller, servos = rig
    servos[1].set(addr, h(memory))
    bus.script(1, reply)

    with pytest.raises(RuntimeError) as raised:
        getattr(controller, method)(1)
    assert str(raised.value) == f"Unexpected reply length: expected {width} bytes, got {got}"
    assert getattr(controller, method)(1) == [value]


@pytest.mark.parametrize(
    "Controller, method, ids, values, packet, stored",
    per_class(xl330=[
        ("sync_write_id", [1, 2], [10, 20],
         "FF FF FD 00 FE 0B 00 83 07 00 01 00 01 0A 02 14 AC 95",
         {1: (7, "0A"), 2: (7, "14")}),
        ("sync_write_homing_offset", [1, 2], [-1, 100],
         "FF FF FD 00 FE 11 00 83 14 00 04 00 01 FF FF FF FF 02 64 00 00 00 86 74",
         {1: (20, "FF FF FF FF"), 2: (20, "64 00 00 00")}),
        ("sync_write_pwm_limit", [3], [885],
         "FF FF FD 00 FE 0A 00 83 24 00 02 00 03 75 03 12 E5",
         {3: (36, "75 03")}),
    ], xl330_ids=[
        "id", "homing_offset", "pwm_limit",
    ], xl430=[
        ("sync_write_homing_offset", [1, 2], [-1, 1000],
         "FF FF FD 00 FE 11 00 83 14 00 04 00 01 FF FF FF FF 02 E8 03 00 00 85 04", {}),
        ("sync_write_id", [1, 2], [5, 6], "FF FF FD 00 FE 0B 00 83 07 00 01 00 01 05 02 06 0C 95", {}),
        ("sync_write_pwm_limit", [3], [885], "FF FF FD 00 FE 0A 00 83 24 00 02 00 03 75 03 12 E5", {}),
        # stuffed after FF FF FD
        ("sync_write_homing_offset", [1], [0x00FDFFFF],
         "FF FF FD 00 FE 0D 00 83 14 00 04 00 01 FF FF FD FD 00 9A 81", {}),
    ], xl430_ids=[
        "homing-offset", "id", "pwm-limit", "stuffed",
    ], xl430_control=[
        ("sync_write_goal_position", [1, 2], [1000, 2048],
         "FF FF FD 00 FE 11 00 83 74 00 04 00 01 E8 03 00 00 02 00 08 00 00 5D 2B", {}),
        ("sync_write_led", [1], [1], "FF FF FD 00 FE 09 00 83 41 00 01 00 01 01 1E 27", {}),
        # a repeated id is sent twice, in order
        ("sync_write_goal_current", [1, 1], [300, 0],
         "FF FF FD 00 FE 0D 00 83 66 00 02 00 01 2C 01 01 00 00 16 18", {}),
    ], xl430_control_ids=[
        "goal-position", "led", "repeated-id",
    ]),
)
def test_sync_write_sends_the_exact_instruction(rig, method, ids, values, packet, stored):
    bus, controller, servos = rig
    assert getattr(controller, method)(ids, values) is None
    assert wire(bus) == [h(packet)]
    for servo_id, (addr, data) in stored.items():
        assert servos[servo_id].get(addr, len(h(data))) == h(data)


@pytest.mark.parametrize(
    "Controller, method, ids, memory, packet, expected",
    per_class(xl330=[
        ("sync_read_model_number", [1, 2], {1: (0, "34 12"), 2: (0, "78 56")},
         "FF FF FD 00 FE 09 00 82 00 00 02 00 01 02 43 E2", [4660, 22136]),
        ("sync_read_homing_offset", [3], {3: (20, "FF FF FF FF")},
         "FF FF FD 00 FE 08 00 82 14 00 04 00 03 71 74", [-1]),
        ("sync_read_id", [], {},
         "FF FF FD 00 FE 07 00 82 07 00 01 00 01 F9", []),
    ], xl330_ids=[
        "two-servos", "signed", "no-ids",
    ], xl430_control=[
        ("sync_read_led", [1, 2], {1: (65, "01"), 2: (65, "00")},
         "FF FF FD 00 FE 09 00 82 41 00 01 00 01 02 07 A6", [1, 0]),
        ("sync_read_led", [], {},
         "FF FF FD 00 FE 07 00 82 41 00 01 00 1C 01", []),
        ("sync_read_goal_position", [1, 2], {1: (116, "00 08 00 00"), 2: (116, "FF 07 00 00")},
         "FF FF FD 00 FE 09 00 82 74 00 04 00 01 02 31 FA", [2048, 2047]),
        ("sync_read_present_current", [1], {1: (126, "FF FF")},
         "FF FF FD 00 FE 08 00 82 7E 00 02 00 01 36 E6", [65535]),
    ], xl430_control_ids=[
        "led", "led-no-ids", "goal-position", "present-current",
    ]),
)
def test_sync_read_sends_the_exact_instruction(rig, method, ids, memory, packet, expected):
    bus, controller, servos = rig
    for servo_id, (addr, data) in memory.items():
        servos[servo_id].set(addr, h(data))

    assert getattr(controller, method)(ids) == expected
    assert wire(bus) == [h(packet)]
