"""Xl330PyController ping, reboot, factory_reset and the raw-data methods on a fake Protocol 2.0 bus."""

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
    Silent,
    Truncate,
    WrongId,
    instruction_packet,
)

Controller = motorbus.Xl330PyController
BROADCAST = 0xFE
h = bytes.fromhex


def wire(bus, count=1):
    """The instruction packets of the calls just made, once the bus has gone quiet."""
    bus.wait_for_packets(count)
    bus.wait_quiet()
    return list(bus.packets)


def assert_nothing_sent(bus):
    bus.wait_quiet()
    assert bus.packets == []


def make_rig(bus, timeout):
    servos = {servo_id: bus.add_servo(servo_id) for servo_id in (1, 2, 3)}
    return bus, Controller(bus.path, 1_000_000, timeout), servos


@pytest.fixture
def rig(bus_v2):
    yield make_rig(bus_v2, REPLY_TIMEOUT)


# The fake servo takes a while to check a 64 KiB packet, longer still under a sanitizer.
@pytest.fixture
def patient_rig(bus_v2):
    yield make_rig(bus_v2, 2.0)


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
def test_common_method_carries_its_signature_and_nothing_else(method, signature):
    assert getattr(Controller, method).__text_signature__ == signature
    assert getattr(Controller, method).__doc__ is None


# --- ping and reboot -----------------------------------------------------------


@pytest.mark.parametrize(
    "method, packet",
    [("ping", "FF FF FD 00 01 03 00 01 19 4E"), ("reboot", "FF FF FD 00 01 03 00 08 2F 4E")],
)
def test_ping_and_reboot_send_the_exact_instruction_and_return_true(rig, method, packet):
    bus, controller, servos = rig
    assert getattr(controller, method)(1) is True
    assert wire(bus) == [h(packet)]
    assert servos[1].rebooted == (1 if method == "reboot" else 0)


@pytest.mark.parametrize("method", ["ping", "reboot"])
def test_ping_and_reboot_of_an_absent_id_return_false(rig, method):
    bus, controller, servos = rig
    assert getattr(controller, method)(9) is False
    assert wire(bus) == [instruction_packet("v2", 9, {"ping": 0x01, "reboot": 0x08}[method])]


@pytest.mark.parametrize("method", ["ping", "reboot"])
@pytest.mark.parametrize(
    "fault",
    [Silent(), BadChecksum(), WrongId(5), Truncate(8)],
    ids=["silent", "bad-crc", "wrong-id", "truncated"],
)
def test_ping_and_reboot_return_false_on_a_bad_reply_and_then_work(rig, method, fault):
    bus, controller, servos = rig
    bus.script(1, fault)
    assert getattr(controller, method)(1) is False
    assert getattr(controller, method)(1) is True


@pytest.mark.parametrize("method", ["ping", "reboot"])
@pytest.mark.parametrize("error", [0x02, 0x80])
def test_ping_and_reboot_count_a_reply_that_flags_an_error_as_an_answer(rig, method, error):
    bus, controller, servos = rig
    bus.script(1, ErrorByte(error))
    assert getattr(controller, method)(1) is True


# --- factory reset -------------------------------------------------------------


@pytest.mark.parametrize(
    "args, kwargs, option, packet",
    [
        ((), {}, 0x02, "FF FF FD 00 01 04 00 06 02 AB E6"),
        ((True, False), {}, 0x01, "FF FF FD 00 01 04 00 06 01 A1 E6"),
        ((False, False), {}, 0xFF, "FF FF FD 00 01 04 00 06 FF A6 64"),
        ((False, True), {}, 0x02, "FF FF FD 00 01 04 00 06 02 AB E6"),
        ((), {"conserve_id_and_baudrate": False}, 0x01, "FF FF FD 00 01 04 00 06 01 A1 E6"),
        ((), {"conserve_id_only": False, "conserve_id_and_baudrate": False}, 0xFF,
         "FF FF FD 00 01 04 00 06 FF A6 64"),
    ],
    ids=["defaults", "keep-id", "keep-nothing", "keep-id-and-baud", "kw-keep-id", "kw-keep-nothing"],
)
def test_factory_reset_sends_the_option_byte_of_its_flags(rig, args, kwargs, option, packet):
    bus, controller, servos = rig
    assert controller.factory_reset(1, *args, **kwargs) is None
    assert wire(bus) == [h(packet)]
    assert servos[1].factory_resets == [option]


@pytest.mark.parametrize(
    "servo_id, fault, message",
    [(9, None, "Operation timed out"), (1, BadChecksum(), "Checksum error")],
    ids=["absent", "bad-crc"],
)
def test_factory_reset_raises_without_a_valid_reply(rig, servo_id, fault, message):
    bus, controller, servos = rig
    if fault:
        bus.script(servo_id, fault)
    with pytest.raises(RuntimeError) as raised:
        controller.factory_reset(servo_id)
    assert str(raised.value) == message


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({"conserve_id_only": 0}, r"^argument 'conserve_id_only': 'int' object is not an instance of 'bool'$"),
        ({"conserve_id_and_baudrate": 1}, r"^argument 'conserve_id_and_baudrate': 'int' object"),
        ({"conserve_id_only": None}, r"^argument 'conserve_id_only'"),
    ],
)
def test_factory_reset_flags_must_be_bools(rig, kwargs, message):
    bus, controller, servos = rig
    with pytest.raises(TypeError, match=message):
        controller.factory_reset(1, **kwargs)
    assert_nothing_sent(bus)


def test_factory_reset_accepts_numpy_bools(rig):
    numpy = pytest.importorskip("numpy")
    bus, controller, servos = rig
    controller.factory_reset(1, numpy.True_, numpy.False_)
    assert wire(bus) == [h("FF FF FD 00 01 04 00 06 01 A1 E6")]


# --- raw data: single servo ----------------------------------------------------


def test_read_raw_data_sends_the_exact_instruction_and_returns_ints(rig):
    bus, controller, servos = rig
    servos[1].set(132, h("00 08 00 00"))

    result = controller.read_raw_data(1, 132, 4)

    assert result == [0, 8, 0, 0] and type(result) is list
    assert wire(bus) == [h("FF FF FD 00 01 07 00 02 84 00 04 00 1D 15")]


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
    assert wire(bus) == [instruction_packet("v2", 1, READ, bytes([100, 0, length, 0]))]


def test_write_raw_data_sends_the_exact_instruction(rig):
    bus, controller, servos = rig
    assert controller.write_raw_data(1, 64, [1]) is None
    assert wire(bus) == [h("FF FF FD 00 01 06 00 03 40 00 01 DB 66")]
    assert servos[1].get(64, 1) == b"\x01"


def test_write_raw_data_of_no_bytes_sends_the_address_alone(rig):
    bus, controller, servos = rig
    assert controller.write_raw_data(1, 64, []) is None
    assert wire(bus) == [instruction_packet("v2", 1, WRITE, h("40 00"))]


def test_write_raw_data_to_a_silent_servo_times_out(rig):
    bus, controller, servos = rig
    bus.script(1, Silent())
    with pytest.raises(RuntimeError, match=r"^Operation timed out$"):
        controller.write_raw_data(1, 64, [1])


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda c: c.write_raw_data(1, 64, (1, 2)), TypeError,
         r"^argument 'data': 'tuple' object is not an instance of 'list'$"),
        (lambda c: c.write_raw_data(1, 64, b"\x01"), TypeError, r"^argument 'data'"),
        (lambda c: c.write_raw_data(1, 64, [1, 256]), OverflowError, None),
        (lambda c: c.write_raw_data(1, 256, [1]), OverflowError, None),
        (lambda c: c.write_raw_data(1, 64, [1, "2"]), TypeError, None),
        (lambda c: c.read_raw_data(1, 64, 256), OverflowError, None),
        (lambda c: c.read_raw_data(256, 64, 1), OverflowError, None),
        (lambda c: c.sync_read_raw_data((1, 2), 64, 1), TypeError,
         r"^argument 'ids': 'tuple' object is not an instance of 'list'$"),
        (lambda c: c.sync_read_raw_data([1, -1], 64, 1), OverflowError, None),
    ],
    ids=["write-tuple", "write-bytes", "write-byte-overflow", "write-addr-overflow", "write-text-element",
         "read-length-overflow", "read-id-overflow", "sync-read-tuple", "sync-read-id-overflow"],
)
def test_raw_data_argument_errors_send_nothing(rig, call, error, message):
    bus, controller, servos = rig
    with pytest.raises(error, match=message):
        call(controller)
    assert_nothing_sent(bus)


# --- raw data: several servos --------------------------------------------------


def test_sync_read_raw_data_sends_the_exact_instruction_and_returns_bytes(rig):
    bus, controller, servos = rig
    servos[1].set(132, h("00 08 00 00"))
    servos[2].set(132, h("00 04 00 00"))

    result = controller.sync_read_raw_data([1, 2], 132, 4)

    assert result == [h("00 08 00 00"), h("00 04 00 00")]
    assert all(type(item) is bytes for item in result)
    assert wire(bus) == [h("FF FF FD 00 FE 09 00 82 84 00 04 00 01 02 CE FA")]


def test_sync_read_raw_data_of_no_ids_sends_the_instruction_and_returns_empty_list(rig):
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


def test_sync_write_raw_data_sends_the_exact_instruction(rig):
    bus, controller, servos = rig
    assert controller.sync_write_raw_data([1, 2], 116, [[0, 8, 0, 0], [0, 4, 0, 0]]) is None
    assert wire(bus) == [
        h("FF FF FD 00 FE 11 00 83 74 00 04 00 01 00 08 00 00 02 00 04 00 00 98 4C")
    ]
    assert servos[1].get(116, 4) == h("00 08 00 00")
    assert servos[2].get(116, 4) == h("00 04 00 00")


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
        ([1, 2], [[1], [2, 3]], ValueError, None),
        ([1, 2], [[1]], ValueError, None),
        ([1], [[1], [2]], ValueError, None),
        ([1], ["ab"], TypeError, None),
        ([1], [5], TypeError, r"^'int' object is not an instance of 'Sequence'$"),
        ([1], [[256]], OverflowError, None),
        ((1,), [[1]], TypeError, r"^argument 'ids': 'tuple' object is not an instance of 'list'$"),
        ([1], ([1],), TypeError, r"^argument 'data': 'tuple' object is not an instance of 'list'$"),
    ],
    ids=["entries-differ", "fewer-entries", "more-entries", "text-entry", "int-entry",
         "byte-overflow", "tuple-ids", "tuple-data"],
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


# --- byte stuffing -------------------------------------------------------------


def test_write_raw_data_stuffs_the_header_sequence_and_the_servo_gets_the_original(rig):
    bus, controller, servos = rig
    controller.write_raw_data(1, 64, [0xFF, 0xFF, 0xFD, 0x01])
    assert wire(bus) == [h("FF FF FD 00 01 0A 00 03 40 00 FF FF FD FD 01 67 D0")]
    assert servos[1].get(64, 4) == h("FF FF FD 01")


@pytest.mark.parametrize(
    "data",
    ["FF FF FF FD", "FF FF FD FF FF FD", "FF FF FD FD", "FD FF FF FD 00", "FF FF FD FF FF"],
)
def test_write_raw_data_stuffs_every_header_sequence(rig, data):
    bus, controller, servos = rig
    controller.write_raw_data(1, 64, list(h(data)))
    assert wire(bus) == [instruction_packet("v2", 1, WRITE, h("40 00") + h(data))]
    assert servos[1].get(64, len(h(data))) == h(data)


def test_sync_write_raw_data_stuffs_a_sequence_that_spans_two_servo_entries(rig):
    bus, controller, servos = rig
    far = bus.add_servo(0xFD)
    # servo 1's bytes end in FF FF and the next entry's id is FD
    controller.sync_write_raw_data([1, 0xFD], 64, [[0xFF, 0xFF], [0x12, 0x34]])

    assert wire(bus) == [
        instruction_packet("v2", BROADCAST, SYNC_WRITE, h("40 00 02 00 01 FF FF FD 12 34"))
    ]
    assert servos[1].get(64, 2) == h("FF FF")
    assert far.get(64, 2) == h("12 34")


@pytest.mark.parametrize("memory", ["FF FF FD 07", "FF FF FD FF FF FD", "00 FF FF FD"])
def test_raw_reads_remove_the_stuffing_from_replies(rig, memory):
    bus, controller, servos = rig
    servos[1].set(100, h(memory))
    servos[2].set(100, h(memory)[::-1])
    length = len(h(memory))

    assert controller.read_raw_data(1, 100, length) == list(h(memory))
    assert controller.sync_read_raw_data([1, 2], 100, length) == [h(memory), h(memory)[::-1]]
    assert h("FF FF FD FD") in bus.sent


def test_raw_read_unstuffs_a_sequence_that_starts_in_the_error_byte(rig):
    bus, controller, servos = rig
    servos[1].error_byte = 0xFF
    servos[1].set(100, h("FF FD 01"))
    assert controller.read_raw_data(1, 100, 3) == [0xFF, 0xFD, 0x01]
    assert h("55 FF FF FD FD 01") in bus.sent


# --- instructions too long for the protocol ------------------------------------


def test_write_raw_data_fills_the_protocol_length_limit_but_no_further(patient_rig):
    bus, controller, servos = patient_rig
    big = bus.add_servo(7, memory_size=70_000)
    # 2 address bytes plus the data: at most 65532 parameter bytes
    with pytest.raises(ValueError):
        controller.write_raw_data(7, 64, [0x5A] * 65531)
    assert_nothing_sent(bus)

    controller.write_raw_data(7, 64, [0x5A] * 65530)
    (packet,) = wire(bus)
    assert packet[5:7] == h("FF FF")
    assert big.get(64, 65530) == bytes([0x5A]) * 65530


def test_write_raw_data_counts_stuffed_bytes_against_the_length_limit(patient_rig):
    bus, controller, servos = patient_rig
    big = bus.add_servo(7, memory_size=70_000)
    runs = list(h("FF FF FD")) * 16382  # each run gains one stuffing byte on the wire
    # 2 + 49149 + 16382 = 65533 parameter bytes once stuffed
    with pytest.raises(ValueError):
        controller.write_raw_data(7, 64, runs + [0xFF, 0xFF, 0x00])
    assert_nothing_sent(bus)

    # 2 + 49148 + 16382 = 65532
    controller.write_raw_data(7, 64, runs + [0xFF, 0xFF])
    (packet,) = wire(bus)
    assert packet[5:7] == h("FF FF")
    assert big.get(64, len(runs) + 2) == bytes(runs + [0xFF, 0xFF])


@pytest.mark.parametrize(
    "call",
    [
        lambda c: c.sync_write_raw_data([1], 0, [[0] * 65528]),
        # 4 + 1 + 49146 = 49151 bytes as given, 65533 once each run is stuffed
        lambda c: c.sync_write_raw_data([1], 0, [list(h("FF FF FD")) * 16382]),
        lambda c: c.sync_read_raw_data([1] * 65529, 0, 1),
    ],
    ids=["sync-write", "sync-write-stuffed", "sync-read"],
)
def test_sync_raw_instructions_too_long_for_the_protocol_are_refused(rig, call):
    bus, controller, servos = rig
    with pytest.raises(ValueError):
        call(controller)
    assert_nothing_sent(bus)


def test_sync_write_raw_data_at_the_length_limit_is_sent(rig):
    bus, controller, servos = rig
    # 4 bytes of address and length, 1 id, 65527 data bytes: 65532
    controller.sync_write_raw_data([1], 0, [[0] * 65527])
    (packet,) = wire(bus)
    assert packet == instruction_packet("v2", BROADCAST, SYNC_WRITE, h("00 00 F7 FF 01") + bytes(65527))
