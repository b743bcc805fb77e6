"""Xl430PyController control registers (addresses 64 to 229) on a fake Protocol 2.0 bus.

Every XL430 register moves its raw integer: positions, velocities and currents
are unsigned on the wire and in Python alike, and torque_enable is a plain byte.
Packets are checked byte for byte, against hex dumps worked out by hand or
against the fake bus's own packet builder for the table-driven cases. The methods
each register has, and the bytes each form moves, are checked from the register
table in test_register_tables.py; factory reset, ping and reboot in test_protocol2_classes.py.
"""

import pytest

from dynamixel_servos import BROADCAST, XL430, h
from fakebus import SYNC_READ, Params, Raw, WrongId, instruction_packet
from servo_helpers import assert_nothing_sent, wire


@pytest.fixture
def Controller():
    return XL430


# --- single reads --------------------------------------------------------------


@pytest.mark.parametrize(
    "method, packet, reply, expected",
    [
        ("read_present_temperature", "FF FF FD 00 01 07 00 02 92 00 01 00 1B 33",
         "FF FF FD 00 01 05 00 55 00 20 90 A1", [32]),
        ("read_torque_enable", "FF FF FD 00 01 07 00 02 40 00 01 00 3C DB",
         "FF FF FD 00 01 05 00 55 00 01 56 A1", [1]),
        ("read_led", "FF FF FD 00 01 07 00 02 41 00 01 00 3F 4F",
         "FF FF FD 00 01 05 00 55 00 FF 51 23", [255]),
        ("read_goal_pwm", "FF FF FD 00 01 07 00 02 64 00 02 00 33 81",
         "FF FF FD 00 01 06 00 55 00 FF FF CB 5B", [65535]),
        ("read_goal_position", "FF FF FD 00 01 07 00 02 74 00 04 00 35 D5",
         "FF FF FD 00 01 08 00 55 00 00 08 00 00 1C 38", [2048]),
        ("read_present_position", "FF FF FD 00 01 07 00 02 84 00 04 00 1D 15",
         "FF FF FD 00 01 08 00 55 00 00 08 00 00 1C 38", [2048]),
        ("read_feedforward_2nd_gain", "FF FF FD 00 01 07 00 02 58 00 02 00 39 B1",
         "FF FF FD 00 01 06 00 55 00 FF FF CB 5B", [65535]),
        ("read_indirect_address_6", "FF FF FD 00 01 07 00 02 B2 00 02 00 17 B9",
         "FF FF FD 00 01 06 00 55 00 FF FF CB 5B", [65535]),
        ("read_indirect_data_6", "FF FF FD 00 01 07 00 02 E5 00 01 00 0F 9F",
         "FF FF FD 00 01 05 00 55 00 20 90 A1", [32]),
    ],
)
def test_read_sends_the_exact_instruction_and_decodes_the_exact_reply(rig, method, packet, reply, expected):
    bus, controller, servos = rig
    bus.script(1, Raw(h(reply)))
    result = getattr(controller, method)(1)
    assert result == expected and type(result[0]) is int
    assert wire(bus) == [h(packet)]


@pytest.mark.parametrize(
    "method, addr, memory, expected",
    [
        # a negative current, velocity or position reads as its unsigned two's complement
        ("read_goal_current", 102, "FF FF", 65535),
        ("read_present_current", 126, "00 80", 32768),
        ("read_goal_velocity", 104, "FF FF FF FF", 4294967295),
        ("read_present_velocity", 128, "00 00 00 80", 2147483648),
        ("read_present_position", 132, "FF FF FF FF", 4294967295),
        ("read_velocity_trajectory", 136, "FE FF FF FF", 4294967294),
        ("read_position_trajectory", 140, "00 00 00 80", 2147483648),
        ("read_present_pwm", 124, "FF FF", 65535),
        ("read_hardware_error_status", 70, "FF", 255),
    ],
)
def test_read_decodes_every_register_unsigned(rig, method, addr, memory, expected):
    bus, controller, servos = rig
    servos[1].set(addr, h(memory))
    assert getattr(controller, method)(1) == [expected]


def test_read_returns_the_value_even_when_the_reply_flags_an_error(rig):
    bus, controller, servos = rig
    bus.script(1, Raw(h("FF FF FD 00 01 05 00 55 80 01 5F 21")))
    assert controller.read_led(1) == [1]


def test_read_answered_by_another_id_raises_and_the_next_read_works(rig):
    bus, controller, servos = rig
    servos[3].set(65, b"\x01")
    bus.script(3, WrongId(4))
    with pytest.raises(RuntimeError) as raised:
        controller.read_led(3)
    assert str(raised.value) == "Incorrect id (3 instead of 4)"
    assert controller.read_led(3) == [1]


# --- single writes -------------------------------------------------------------


@pytest.mark.parametrize(
    "method, servo_id, value, packet",
    [
        # torque_enable is a plain byte: 2 goes out as it is
        ("write_torque_enable", 1, 2, "FF FF FD 00 01 06 00 03 40 00 02 D1 66"),
        ("write_led", 3, 1, "FF FF FD 00 03 06 00 03 41 00 01 EF 64"),
        ("write_led", 3, True, "FF FF FD 00 03 06 00 03 41 00 01 EF 64"),
        ("write_goal_pwm", 1, 300, "FF FF FD 00 01 07 00 03 64 00 2C 01 4D 65"),
        ("write_goal_position", 1, 2048, "FF FF FD 00 01 09 00 03 74 00 00 08 00 00 42 89"),
        ("write_goal_position", 1, 4294967295, "FF FF FD 00 01 09 00 03 74 00 FF FF FF FF C8 89"),
        ("write_goal_velocity", 1, 4294967295, "FF FF FD 00 01 09 00 03 68 00 FF FF FF FF D5 A9"),
        # FF FF FD in the value is stuffed
        ("write_goal_position", 1, 0x00FDFFFF, "FF FF FD 00 01 0A 00 03 74 00 FF FF FD FD 00 21 E7"),
    ],
    ids=["torque-enable-2", "led", "led-true", "goal-pwm", "goal-position", "goal-position-max",
         "goal-velocity-max", "goal-position-stuffed"],
)
def test_write_sends_the_exact_instruction(rig, method, servo_id, value, packet):
    bus, controller, servos = rig
    assert getattr(controller, method)(servo_id, value) is None
    assert wire(bus) == [h(packet)]


def test_write_of_a_stuffed_value_reaches_the_servo_unchanged(rig):
    bus, controller, servos = rig
    controller.write_profile_velocity(1, 0xFDFFFF00)
    assert servos[1].get(112, 4) == h("00 FF FF FD")


# --- sync reads ----------------------------------------------------------------


def test_sync_read_of_unsigned_registers_never_goes_negative(rig):
    bus, controller, servos = rig
    servos[1].set(128, h("FF FF FF FF"))
    servos[2].set(128, h("00 00 00 80"))
    assert controller.sync_read_present_velocity([1, 2]) == [4294967295, 2147483648]


def test_sync_read_with_a_reply_of_the_wrong_width_raises_and_the_controller_recovers(rig):
    bus, controller, servos = rig
    servos[1].set(132, h("00 08 00 00"))
    servos[2].set(132, h("FF 07 00 00"))
    bus.script(2, Params(h("FF 07")))

    with pytest.raises(RuntimeError) as raised:
        controller.sync_read_present_position([1, 2])
    assert str(raised.value) == "Unexpected reply length: expected 4 bytes, got 2"
    assert controller.sync_read_present_position([1, 2]) == [2048, 2047]


@pytest.mark.parametrize("servo_id", [BROADCAST, 0xFF])
def test_sync_read_of_an_id_no_servo_can_answer_times_out(rig, servo_id):
    bus, controller, servos = rig
    with pytest.raises(RuntimeError, match=r"^Operation timed out$"):
        controller.sync_read_moving([servo_id])
    assert wire(bus) == [instruction_packet("v2", BROADCAST, SYNC_READ, h("7A 00 01 00") + bytes([servo_id]))]


def test_sync_read_fills_the_protocol_length_limit_but_no_further(rig):
    bus, controller, servos = rig
    # 4 bytes of address and width, then one byte per id
    with pytest.raises(ValueError, match=r"^Instruction too long"):
        controller.sync_read_led([9] * 65529)
    assert_nothing_sent(bus)

    # sent in full; nobody answers for id 9
    with pytest.raises(RuntimeError, match=r"^Operation timed out$"):
        controller.sync_read_led([9] * 65528)
    (packet,) = wire(bus)
    assert packet == instruction_packet("v2", BROADCAST, SYNC_READ, h("41 00 01 00") + bytes([9]) * 65528)


# --- sync writes ---------------------------------------------------------------


def test_sync_write_reports_nothing_about_absent_servos(rig):
    bus, controller, servos = rig
    assert controller.sync_write_torque_enable([1, 9], [1, 1]) is None
    wire(bus)
    assert servos[1].get(64, 1) == b"\x01"


# --- absent methods ------------------------------------------------------------


@pytest.mark.parametrize(
    "method",
    [
        "write_hardware_error_status",
        "sync_write_registered_instruction",
        "write_present_position",
        "write_firmware_version",
        "write_model_number",
        "write_model_information",
        "read_baud_rate",
        "read_raw_goal_position",
        "write_raw_goal_position",
        "read_raw_present_position",
    ],
)
def test_read_only_and_converted_forms_do_not_exist(method):
    assert not hasattr(XL430, method)
