"""Xl430PyController configuration registers (addresses 0 to 63) on a fake Protocol 2.0 bus.

XL430 registers carry no unit conversion: every value is the raw integer of its
register, so each register has exactly read_, write_, sync_read_ and sync_write_
forms (reads only for read-only rows) and no raw_ forms. Packets are checked
byte for byte, against hex dumps worked out by hand or against the fake bus's
own packet builder for the table-driven cases. The methods each register has,
and the bytes each form moves, are checked from the register table in
test_register_tables.py; the class and its common methods in test_protocol2_classes.py.
"""

import pytest

from dynamixel_servos import BROADCAST, XL430, h
from fakebus import WRITE, Raw, instruction_packet
from servo_helpers import assert_nothing_sent, wire


@pytest.fixture
def Controller():
    return XL430


# --- method table ------------------------------------------------------------


@pytest.mark.parametrize(
    "fragment",
    # the baud rate register is spelt `buad_rate`; the others are XL330 rows this model lacks
    ["baud_rate", "torque_limit", "acceleration_limit", "moving_speed", "pwm_slope"],
)
def test_class_has_no_method_for_a_register_it_lacks(fragment):
    assert [name for name in dir(XL430) if fragment in name] == []


# --- single reads --------------------------------------------------------------


@pytest.mark.parametrize(
    "method, packet, reply, expected",
    [
        ("read_model_number", "FF FF FD 00 01 07 00 02 00 00 02 00 21 51",
         "FF FF FD 00 01 06 00 55 00 34 12 A9 E3", [4660]),
        ("read_buad_rate", "FF FF FD 00 01 07 00 02 08 00 01 00 22 7B",
         "FF FF FD 00 01 05 00 55 00 FF 51 23", [255]),
        ("read_model_information", "FF FF FD 00 01 07 00 02 02 00 04 00 22 ED",
         "FF FF FD 00 01 08 00 55 00 2C 01 00 00 A4 48", [300]),
        ("read_homing_offset", "FF FF FD 00 01 07 00 02 14 00 04 00 24 D5",
         "FF FF FD 00 01 08 00 55 00 FF FF FF FF 96 38", [-1]),
        ("read_min_position_limit", "FF FF FD 00 01 07 00 02 34 00 04 00 28 55",
         "FF FF FD 00 01 08 00 55 00 FF FF FF FF 96 38", [4294967295]),
        ("read_velocity_limit", "FF FF FD 00 01 07 00 02 2C 00 04 00 2D 35",
         "FF FF FD 00 01 08 00 55 00 FF FF FF FF 96 38", [4294967295]),
        ("read_homing_offset", "FF FF FD 00 01 07 00 02 14 00 04 00 24 D5",
         "FF FF FD 00 01 08 00 55 00 00 00 00 80 BC 3B", [-2147483648]),
        ("read_max_position_limit", "FF FF FD 00 01 07 00 02 30 00 04 00 2B 85",
         "FF FF FD 00 01 08 00 55 00 00 00 00 80 BC 3B", [2147483648]),
    ],
)
def test_read_sends_the_exact_instruction_and_decodes_the_exact_reply(rig, method, packet, reply, expected):
    bus, controller, servos = rig
    bus.script(1, Raw(h(reply)))
    assert getattr(controller, method)(1) == expected
    assert wire(bus) == [h(packet)]


# --- single writes -------------------------------------------------------------


@pytest.mark.parametrize(
    "method, value, packet",
    [
        ("write_id", 5, "FF FF FD 00 01 06 00 03 07 00 05 AC E3"),
        ("write_buad_rate", 3, "FF FF FD 00 01 06 00 03 08 00 03 74 E3"),
        ("write_pwm_limit", 885, "FF FF FD 00 01 07 00 03 24 00 75 03 5A 33"),
        ("write_current_limit", 65535, "FF FF FD 00 01 07 00 03 26 00 FF FF 58 25"),
        ("write_homing_offset", -1, "FF FF FD 00 01 09 00 03 14 00 FF FF FF FF AE 89"),
        ("write_max_position_limit", 4095, "FF FF FD 00 01 09 00 03 30 00 FF 0F 00 00 44 65"),
        ("write_velocity_limit", 4294967295, "FF FF FD 00 01 09 00 03 2C 00 FF FF FF FF 94 C9"),
        ("write_shutdown", True, "FF FF FD 00 01 06 00 03 3F 00 01 D4 E0"),
    ],
)
def test_write_sends_the_exact_instruction(rig, method, value, packet):
    bus, controller, servos = rig
    bus.script(1, Raw(h("FF FF FD 00 01 04 00 55 00 A1 0C")))
    assert getattr(controller, method)(1, value) is None
    assert wire(bus) == [h(packet)]


def test_broadcast_write_reaches_every_servo_but_times_out_waiting_for_a_reply(rig):
    bus, controller, servos = rig
    with pytest.raises(RuntimeError, match=r"^Operation timed out$"):
        controller.write_return_delay_time(BROADCAST, 0)
    assert wire(bus) == [instruction_packet("v2", BROADCAST, WRITE, h("09 00 00"))]
    assert controller.read_return_delay_time(2) == [0]


def test_write_stuffs_the_header_sequence_and_the_servo_gets_the_original(rig):
    bus, controller, servos = rig
    controller.write_homing_offset(1, 0x00FDFFFF)
    assert wire(bus) == [h("FF FF FD 00 01 0A 00 03 14 00 FF FF FD FD 00 21 81")]
    assert servos[1].get(20, 4) == h("FF FF FD 00")


# --- sync reads ----------------------------------------------------------------


@pytest.mark.parametrize(
    "method, ids, replies, packet, expected",
    [
        ("sync_read_homing_offset", [1, 2],
         {1: "FF FF FD 00 01 08 00 55 00 FF FF FF FF 96 38", 2: "FF FF FD 00 02 08 00 55 00 00 04 00 00 4C 32"},
         "FF FF FD 00 FE 09 00 82 14 00 04 00 01 02 57 FA", [-1, 1024]),
        ("sync_read_id", [1, 2], {},
         "FF FF FD 00 FE 09 00 82 07 00 01 00 01 02 45 B6", [1, 2]),
        ("sync_read_id", [], {},
         "FF FF FD 00 FE 07 00 82 07 00 01 00 01 F9", []),
    ],
    ids=["homing-offset", "id", "no-ids"],
)
def test_sync_read_sends_the_exact_instruction(rig, method, ids, replies, packet, expected):
    bus, controller, servos = rig
    for servo_id, servo in servos.items():
        servo.set(7, bytes([servo_id]))
    for servo_id, reply in replies.items():
        bus.script(servo_id, Raw(h(reply)))

    assert getattr(controller, method)(ids) == expected
    assert wire(bus) == [h(packet)]


# --- sync writes ---------------------------------------------------------------


@pytest.mark.parametrize(
    "method, addr, values, stored",
    [
        ("sync_write_homing_offset", 20, [-2147483648], "00 00 00 80"),
        ("sync_write_max_position_limit", 48, [4294967295], "FF FF FF FF"),
        ("sync_write_min_position_limit", 52, [4294967295], "FF FF FF FF"),
        ("sync_write_homing_offset", 20, [0x00FDFFFF], "FF FF FD 00"),
    ],
)
def test_sync_write_accepts_the_whole_range_of_the_raw_type(rig, method, addr, values, stored):
    bus, controller, servos = rig
    getattr(controller, method)([1], values)
    wire(bus)
    assert servos[1].get(addr, 4) == h(stored)


def test_sync_write_counts_stuffed_bytes_against_the_protocol_length_limit(rig):
    bus, controller, servos = rig
    stuffed, plain = 0x00FDFFFF, 0  # 5 bytes per entry, 6 once FF FF FD is stuffed
    ids = [1] * 10922
    # 4 + 10919 * 6 + 3 * 5 = 65533 parameter bytes on the wire, 54614 before stuffing
    with pytest.raises(ValueError, match=r"^Instruction too long"):
        controller.sync_write_homing_offset(ids, [stuffed] * 10919 + [plain] * 3)
    assert_nothing_sent(bus)

    # 4 + 10918 * 6 + 4 * 5 = 65532: the longest allowed
    controller.sync_write_homing_offset(ids, [stuffed] * 10918 + [plain] * 3 + [stuffed - 1])
    (packet,) = wire(bus)
    assert packet[5:7] == h("FF FF")
    assert servos[1].get(20, 4) == h("FE FF FD 00")
