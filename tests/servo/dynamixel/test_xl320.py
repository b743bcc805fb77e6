"""Xl320PyController (XL-320 servos, Dynamixel Protocol 2.0) on a fake bus.

Every register is a plain integer: positions are signed steps, not radians,
and the flags are ints, not bools. Packets are checked byte for byte, either
against hex dumps worked out by hand or against the fake bus's own packet
builder for the table-driven cases. What the XL-320 shares with the other
Protocol 2.0 servos is in test_protocol2_classes.py, its register table in
test_register_tables.py.
"""

import pytest

from dynamixel_servos import BROADCAST, XL320, h
from fakebus import SYNC_READ, SYNC_WRITE, WRITE, ErrorByte, Params, Raw, instruction_packet
from servo_helpers import assert_nothing_sent, u16, wire


@pytest.fixture
def Controller():
    return XL320


# --- single reads ----------------------------------------------------------------


@pytest.mark.parametrize(
    "method, addr, memory, value", [("read_goal_position", 30, "FF FD", -513), ("read_present_load", 41, "FF FD", 0xFDFF)]
)
def test_register_read_removes_the_stuffing_from_the_reply(rig, method, addr, memory, value):
    bus, controller, servos = rig
    # With the error byte FF, the reply carries FF FF FD, stuffed on the wire.
    servos[1].error_byte = 0xFF
    servos[1].set(addr, h(memory))
    assert getattr(controller, method)(1) == [value]
    assert h("55 FF FF FD FD") in bus.sent


# --- single writes ---------------------------------------------------------------


@pytest.mark.parametrize(
    "call, packet",
    [
        (lambda c: c.write_goal_position(1, -200), "FF FF FD 00 01 07 00 03 1E 00 38 FF 5D 57"),
        (lambda c: c.write_torque_enable(1, 1), "FF FF FD 00 01 06 00 03 18 00 01 38 E2"),
        (lambda c: c.write_torque_enable(1, True), "FF FF FD 00 01 06 00 03 18 00 01 38 E2"),
        # FF FD alone is not the header sequence: nothing is stuffed.
        (lambda c: c.write_goal_position(1, -513), "FF FF FD 00 01 07 00 03 1E 00 FF FD 5E 45"),
    ],
    ids=["goal_position", "torque_enable", "torque_enable-true", "goal_position-not-stuffed"],
)
def test_write_sends_the_exact_instruction(rig, call, packet):
    bus, controller, servos = rig
    assert call(controller) is None
    assert wire(bus) == [h(packet)]


def test_write_returns_none_on_the_exact_reply_even_when_it_flags_an_error(rig):
    bus, controller, servos = rig
    bus.script(1, Raw(h("FF FF FD 00 01 04 00 55 00 A1 0C")), ErrorByte(0x80))
    assert controller.write_goal_position(1, -200) is None
    assert controller.write_goal_position(1, 512) is None
    assert servos[1].get(30, 2) == u16(512)


def test_write_to_the_broadcast_id_takes_effect_but_times_out_waiting_for_a_reply(rig):
    bus, controller, servos = rig
    with pytest.raises(RuntimeError, match=r"^Operation timed out$"):
        controller.write_led(BROADCAST, 1)
    assert wire(bus) == [instruction_packet("v2", BROADCAST, WRITE, h("19 00 01"))]
    assert [servo.get(25, 1) for servo in servos.values()] == [b"\x01"] * 3
    assert controller.read_led(2) == [1]


# --- sync reads ------------------------------------------------------------------


def test_sync_read_sends_the_exact_instruction_and_decodes_signed_positions(rig):
    bus, controller, servos = rig
    bus.script(1, Params(h("00 02")))
    bus.script(2, Params(h("FF FF")))
    assert controller.sync_read_present_position([1, 2]) == [512, -1]
    assert wire(bus) == [h("FF FF FD 00 FE 09 00 82 25 00 02 00 01 02 67 7A")]


def test_sync_read_decodes_unsigned_speeds(rig):
    bus, controller, servos = rig
    bus.script(1, Params(h("00 02")))
    bus.script(2, Params(h("FF FF")))
    assert controller.sync_read_present_speed([1, 2]) == [512, 65535]


def test_sync_read_of_no_ids_sends_the_instruction_and_returns_an_empty_list(rig):
    bus, controller, servos = rig
    assert controller.sync_read_present_position([]) == []
    assert wire(bus) == [h("FF FF FD 00 FE 07 00 82 25 00 02 00 0E DB")]


def test_sync_read_of_a_repeated_id_reads_one_reply_per_entry(rig):
    bus, controller, servos = rig
    bus.script(3, Params(h("38 FF")))
    servos[3].set(30, u16(512))
    assert controller.sync_read_goal_position([3, 3]) == [-200, 512]
    assert wire(bus) == [instruction_packet("v2", BROADCAST, SYNC_READ, h("1E 00 02 00 03 03"))]


@pytest.mark.parametrize(
    "method, bad_servo, reply, width",
    [
        ("sync_read_led", 1, "", 1),
        ("sync_read_id", 2, "02 02", 1),
        ("sync_read_punch", 3, "01", 2),
        ("sync_read_present_position", 2, "00 02 00", 2),
    ],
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


# --- sync writes -----------------------------------------------------------------


@pytest.mark.parametrize(
    "call, packet",
    [
        (lambda c: c.sync_write_goal_position([1, 2], [512, -1]),
         "FF FF FD 00 FE 0D 00 83 1E 00 02 00 01 00 02 02 FF FF 02 2F"),
        (lambda c: c.sync_write_led([1, 2, 3], [1, 0, 1]),
         "FF FF FD 00 FE 0D 00 83 19 00 01 00 01 01 02 00 03 01 3A 35"),
        (lambda c: c.sync_write_punch([1, 2], [32, 65535]),
         "FF FF FD 00 FE 0D 00 83 33 00 02 00 01 20 00 02 FF FF 41 6A"),
        (lambda c: c.sync_write_goal_position([5], [-32768]),
         "FF FF FD 00 FE 0A 00 83 1E 00 02 00 05 00 80 C5 61"),
    ],
    ids=["goal_position", "led", "punch", "goal_position-min"],
)
def test_sync_write_sends_the_exact_instruction_and_reads_nothing(rig, call, packet):
    bus, controller, servos = rig
    assert call(controller) is None
    assert wire(bus) == [h(packet)]
    assert bus.sent == b""


def test_sync_write_converts_every_value_before_comparing_the_lengths(rig):
    bus, controller, servos = rig
    with pytest.raises(OverflowError):
        controller.sync_write_led([1], [1, 256])
    assert_nothing_sent(bus)


def test_sync_write_accepts_the_u16_top_that_a_position_refuses(rig):
    bus, controller, servos = rig
    controller.sync_write_punch([1], [32768])
    wire(bus)
    assert servos[1].get(51, 2) == h("00 80")


# --- byte stuffing and instruction size ----------------------------------------------


@pytest.mark.parametrize(
    "call, packet",
    [
        (lambda c: c.write_raw_data(1, 24, [255, 255, 253]), "FF FF FD 00 01 09 00 03 18 00 FF FF FD FD AD 25"),
        # The id and the value together make the header sequence.
        (lambda c: c.sync_write_goal_position([255], [-513]),
         "FF FF FD 00 FE 0B 00 83 1E 00 02 00 FF FF FD FD 2A 99"),
    ],
    ids=["write-raw-data", "sync-write-across-id-and-value"],
)
def test_header_sequence_in_the_parameters_is_stuffed(rig, call, packet):
    bus, controller, servos = rig
    call(controller)
    assert wire(bus) == [h(packet)]


def test_stuffed_sync_write_reaches_the_servo_unchanged(rig):
    bus, controller, servos = rig
    far = bus.add_servo(0xFD)
    # servo 1's value ends in FF FF and the next entry's id is FD
    controller.sync_write_punch([1, 0xFD], [0xFFFF, 0x1234])
    (packet,) = wire(bus)
    assert h("FF FF FD FD 34 12") in packet
    assert servos[1].get(51, 2) == h("FF FF")
    assert far.get(51, 2) == h("34 12")


def test_sync_write_counts_stuffing_against_the_length_limit(rig):
    bus, controller, servos = rig
    # Each entry (id 255, value FF FD) is 3 bytes as given and 4 once stuffed:
    # 4 + 4 * 16382 = 65532 parameter bytes, the most the protocol carries.
    with pytest.raises(ValueError):
        controller.sync_write_goal_position([255] * 16383, [-513] * 16383)
    assert_nothing_sent(bus)

    controller.sync_write_goal_position([255] * 16382, [-513] * 16382)
    (packet,) = wire(bus)
    assert packet[5:7] == h("FF FF")
    assert packet == instruction_packet("v2", BROADCAST, SYNC_WRITE, h("1E 00 02 00") + h("FF FF FD") * 16382)


def test_sync_read_counts_stuffing_against_the_length_limit(rig):
    bus, controller, servos = rig
    ids = [0xFF, 0xFF, 0xFD] * 16382  # 4 + 49146 bytes as given, 65532 once stuffed
    with pytest.raises(ValueError):
        controller.sync_read_led(ids + [1])
    assert_nothing_sent(bus)

    # Nobody answers as servo 255: only the packet matters here.
    with pytest.raises(RuntimeError, match=r"^Operation timed out$"):
        controller.sync_read_led(ids)
    (packet,) = wire(bus)
    assert packet[5:7] == h("FF FF")
    assert packet == instruction_packet("v2", BROADCAST, SYNC_READ, h("19 00 01 00") + bytes(ids))
