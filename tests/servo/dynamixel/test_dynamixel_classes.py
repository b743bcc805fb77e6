"""What every Dynamixel controller class shares, whichever protocol it speaks: the
tests whose body is the same for the Protocol 1.0 classes (AX, MX) and the
Protocol 2.0 classes (XL-320, XL330, XL430), each run on the rows of a table
whose rows name their class.
"""

import pytest

from dynamixel_servos import MODELS, NOT_A_LIST, OUT_OF_RANGE, h, per_class
from fakebus import ErrorByte
from servo_helpers import assert_nothing_sent, wire

V1_PING_AND_REBOOT = [("ping", "FF FF 01 02 01 FB"), ("reboot", "FF FF 01 02 08 F4")]
V2_PING_AND_REBOOT = [("ping", "FF FF FD 00 01 03 00 01 19 4E"), ("reboot", "FF FF FD 00 01 03 00 08 2F 4E")]
V1_FLAG_REGISTERS = [("alarm_led", 17), ("shutdown", 18), ("torque_enable", 24), ("led", 25), ("registered", 44),
                     ("moving", 46), ("lock", 47)]


V1_SYNC_READ_RAW_DATA_ARGUMENT_ERRORS = [
    (lambda c: c.sync_read_raw_data((1, 2), 0, 2), TypeError, r"^argument 'ids'"),
    # The ids' elements are only looked at once every argument has passed.
    (lambda c: c.sync_read_raw_data(["x"], 300, 1), OverflowError, OUT_OF_RANGE),
    (lambda c: c.sync_read_raw_data(["x"], 0, 1), TypeError, None),
]
V1_SYNC_READ_RAW_DATA_ARGUMENT_ERRORS_IDS = ["tuple-ids", "bad-addr-first", "str-id"]
V2_RAW_DATA_ARGUMENT_ERRORS = [
    (lambda c: c.write_raw_data(1, 64, (1, 2)), TypeError, rf"^argument 'data': {NOT_A_LIST}"),
    (lambda c: c.write_raw_data(1, 64, b"\x01"), TypeError, r"^argument 'data'"),
    (lambda c: c.write_raw_data(1, 64, [1, 256]), OverflowError, None),
    (lambda c: c.write_raw_data(1, 256, [1]), OverflowError, None),
    (lambda c: c.write_raw_data(1, 64, [1, "2"]), TypeError, None),
    (lambda c: c.read_raw_data(1, 64, 256), OverflowError, None),
    (lambda c: c.read_raw_data(256, 64, 1), OverflowError, None),
    (lambda c: c.sync_read_raw_data((1, 2), 64, 1), TypeError, rf"^argument 'ids': {NOT_A_LIST}"),
    (lambda c: c.sync_read_raw_data([1, -1], 64, 1), OverflowError, None),
]
V2_RAW_DATA_ARGUMENT_ERRORS_IDS = ["write-tuple", "write-bytes", "write-byte-overflow", "write-addr-overflow",
                                   "write-text-element", "read-length-overflow", "read-id-overflow", "sync-read-tuple",
                                   "sync-read-id-overflow"]


def _joined_ids(rows):
    return ["-".join(str(value) for value in row) for row in rows]


# --- ping and reboot -------------------------------------------------------------


@pytest.mark.parametrize(
    "Controller, method, packet",
    per_class(
        ax=V1_PING_AND_REBOOT, ax_ids=_joined_ids(V1_PING_AND_REBOOT),
        mx=V1_PING_AND_REBOOT, mx_ids=_joined_ids(V1_PING_AND_REBOOT),
        xl320=V2_PING_AND_REBOOT, xl320_ids=_joined_ids(V2_PING_AND_REBOOT),
        xl330=V2_PING_AND_REBOOT, xl330_ids=_joined_ids(V2_PING_AND_REBOOT),
        xl430=V2_PING_AND_REBOOT, xl430_ids=_joined_ids(V2_PING_AND_REBOOT),
    ),
)
def test_ping_and_reboot_send_the_exact_instruction_and_return_true(rig, method, packet):
    bus, controller, servos = rig
    assert getattr(controller, method)(1) is True
    assert wire(bus) == [h(packet)]
    assert servos[1].rebooted == (1 if method == "reboot" else 0)


# --- raw data --------------------------------------------------------------------


@pytest.mark.parametrize(
    "Controller, call, error, message",
    per_class(
        ax=V1_SYNC_READ_RAW_DATA_ARGUMENT_ERRORS, ax_ids=V1_SYNC_READ_RAW_DATA_ARGUMENT_ERRORS_IDS,
        mx=V1_SYNC_READ_RAW_DATA_ARGUMENT_ERRORS, mx_ids=V1_SYNC_READ_RAW_DATA_ARGUMENT_ERRORS_IDS,
        xl320=V2_RAW_DATA_ARGUMENT_ERRORS, xl320_ids=V2_RAW_DATA_ARGUMENT_ERRORS_IDS,
        xl330=V2_RAW_DATA_ARGUMENT_ERRORS, xl330_ids=V2_RAW_DATA_ARGUMENT_ERRORS_IDS,
        xl430=V2_RAW_DATA_ARGUMENT_ERRORS, xl430_ids=V2_RAW_DATA_ARGUMENT_ERRORS_IDS,
    ),
)
def test_raw_data_argument_errors_send_nothing(rig, call, error, message):
    bus, controller, servos = rig
    with pytest.raises(error, match=message):
        call(controller)
    assert_nothing_sent(bus)


# --- reads -----------------------------------------------------------------------


@pytest.mark.parametrize(
    "Controller, name, addr",
    per_class(
        ax=V1_FLAG_REGISTERS, ax_ids=_joined_ids(V1_FLAG_REGISTERS),
        mx=V1_FLAG_REGISTERS, mx_ids=_joined_ids(V1_FLAG_REGISTERS),
        xl320=[("torque_enable", 24), ("led", 25), ("registered", 47), ("moving", 49)],
        xl430=[("torque_enable", 64), ("led", 65), ("moving", 122)],
    ),
)
def test_flag_registers_read_as_ints_not_bools(rig, name, addr):
    bus, controller, servos = rig
    servos[1].set(addr, b"\x01")
    servos[2].set(addr, b"\x02")
    result = getattr(controller, f"read_{name}")(1) + getattr(controller, f"sync_read_{name}")([2, 1])
    assert result == [1, 2, 1]
    assert [type(value) for value in result] == [int, int, int]


@pytest.mark.parametrize(
    "Controller, method, addr, memory, error, expected",
    per_class(
        ax=[("read_punch", 48, "75 03", error, [885]) for error in (0x01, 0x08, 0x80)],
        mx=[("read_present_position", 36, "00 0C", error, [1.5707963267948966]) for error in (0x02, 0x20, 0x80)],
        xl320=[("read_hardware_error_status", 50, "05", 0x80, [0x05])],
        xl330=[("read_pwm_limit", 36, "75 03", error, [885]) for error in (0x01, 0x80, 0xFF)],
        xl430=[("read_pwm_limit", 36, "75 03", error, [885]) for error in (0x01, 0x80, 0xFF)],
    ),
)
def test_read_returns_the_value_even_when_the_reply_flags_an_error(rig, method, addr, memory, error, expected):
    bus, controller, servos = rig
    servos[1].set(addr, h(memory))
    bus.script(1, ErrorByte(error))
    assert getattr(controller, method)(1) == expected


# --- sync reads ------------------------------------------------------------------


@pytest.mark.parametrize("Controller", list(MODELS.values()), ids=list(MODELS))
def test_sync_read_accepts_a_list_subclass(rig):
    bus, controller, servos = rig

    class Ids(list):
        pass

    assert controller.sync_read_id(Ids([2])) == [2]


# --- writes ----------------------------------------------------------------------


@pytest.mark.parametrize(
    "Controller, method, addr, value, stored",
    per_class(ax=[
        ("write_id", 3, 0, "00"),
        ("write_led", 25, 255, "FF"),
        ("write_lock", 47, True, "01"),
        ("write_shutdown", 18, False, "00"),
        ("write_punch", 48, 65535, "FF FF"),
        ("write_raw_goal_position", 30, 65535, "FF FF"),
        ("write_raw_cw_angle_limit", 6, 0, "00 00"),
    ], mx=[
        ("write_led", 25, 255, "FF"),
        ("write_goal_acceleration", 73, 255, "FF"),
        ("write_punch", 48, 65535, "FF FF"),
        ("write_multi_turn_offset", 20, 32767, "FF 7F"),
        ("write_multi_turn_offset", 20, -32768, "00 80"),
        ("write_raw_goal_position", 30, 32767, "FF 7F"),
        ("write_raw_cw_angle_limit", 6, -32768, "00 80"),
        ("write_raw_ccw_angle_limit", 8, -1, "FF FF"),
    ], xl320=[
        ("write_led", 25, True, "01"),
        ("write_control_mode", 11, 255, "FF"),
        ("write_goal_position", 30, -1, "FF FF"),
        ("write_goal_position", 30, -32768, "00 80"),
        ("write_goal_position", 30, 32767, "FF 7F"),
        ("write_punch", 51, 65535, "FF FF"),
        ("write_cw_angle_limit", 6, 65535, "FF FF"),
    ], xl330=[
        ("write_id", 7, 0, "00"),
        ("write_id", 7, 255, "FF"),
        ("write_id", 7, True, "01"),
        ("write_shutdown", 63, False, "00"),
        ("write_pwm_limit", 36, 65535, "FF FF"),
        ("write_homing_offset", 20, -1, "FF FF FF FF"),
        ("write_homing_offset", 20, -2147483648, "00 00 00 80"),
        ("write_homing_offset", 20, 2147483647, "FF FF FF 7F"),
        ("write_moving_threshold", 24, 4294967295, "FF FF FF FF"),
    ], xl430=[
        ("write_id", 7, 0, "00"),
        # no plausibility check: the broadcast id and 255 are sent as they are
        ("write_id", 7, 254, "FE"),
        ("write_id", 7, 255, "FF"),
        ("write_buad_rate", 8, 255, "FF"),
        ("write_shutdown", 63, False, "00"),
        ("write_pwm_limit", 36, 65535, "FF FF"),
        ("write_homing_offset", 20, -2147483648, "00 00 00 80"),
        ("write_homing_offset", 20, 2147483647, "FF FF FF 7F"),
        ("write_moving_threshold", 24, 4294967295, "FF FF FF FF"),
        ("write_min_position_limit", 52, 4294967295, "FF FF FF FF"),
        ("write_max_position_limit", 48, 2147483648, "00 00 00 80"),
    ]),
)
def test_write_accepts_the_limits_of_each_raw_type(rig, method, addr, value, stored):
    bus, controller, servos = rig
    servos[1].set(addr, bytes([0x5A]) * len(h(stored)))
    getattr(controller, method)(1, value)
    assert servos[1].get(addr, len(h(stored))) == h(stored)


@pytest.mark.parametrize(
    "Controller, method, value, error, message",
    per_class(ax=[
        ("write_id", 256, OverflowError, OUT_OF_RANGE),
        ("write_id", -1, OverflowError, OUT_OF_RANGE),
        ("write_led", 256, OverflowError, OUT_OF_RANGE),
        ("write_punch", 65536, OverflowError, OUT_OF_RANGE),
        ("write_raw_goal_position", 65536, OverflowError, OUT_OF_RANGE),
        ("write_raw_ccw_angle_limit", -1, OverflowError, OUT_OF_RANGE),
        ("write_led", 1.0, TypeError, r"^argument 'value'"),
        ("write_raw_goal_position", 512.0, TypeError, r"^argument 'value'"),
        ("write_punch", None, TypeError, r"^argument 'value'"),
        ("write_goal_position", "1.0", TypeError, r"^argument 'value'"),
        ("write_goal_position", None, TypeError, r"^argument 'value'"),
        ("write_goal_position", 10**400, OverflowError, None),
    ], mx=[
        ("write_led", 256, OverflowError, OUT_OF_RANGE),
        ("write_led", -1, OverflowError, OUT_OF_RANGE),
        ("write_punch", 65536, OverflowError, OUT_OF_RANGE),
        ("write_punch", -1, OverflowError, OUT_OF_RANGE),
        ("write_multi_turn_offset", 32768, OverflowError, OUT_OF_RANGE),
        ("write_multi_turn_offset", -32769, OverflowError, OUT_OF_RANGE),
        ("write_raw_goal_position", 32768, OverflowError, OUT_OF_RANGE),
        ("write_raw_cw_angle_limit", -32769, OverflowError, OUT_OF_RANGE),
        ("write_id", 2.0, TypeError, r"^argument 'value'"),
        ("write_multi_turn_offset", 1.5, TypeError, r"^argument 'value'"),
        ("write_raw_goal_position", 2048.0, TypeError, r"^argument 'value'"),
        ("write_goal_position", "0.0", TypeError, r"^argument 'value'"),
    ], xl320=[
        ("write_led", 256, OverflowError, OUT_OF_RANGE),
        ("write_led", -1, OverflowError, OUT_OF_RANGE),
        ("write_goal_position", 32768, OverflowError, OUT_OF_RANGE),
        ("write_goal_position", -32769, OverflowError, OUT_OF_RANGE),
        ("write_punch", 65536, OverflowError, OUT_OF_RANGE),
        ("write_punch", -1, OverflowError, OUT_OF_RANGE),
        ("write_led", 1.0, TypeError, r"^argument 'value'"),
        # No radians on this servo: a float position is refused, not converted.
        ("write_goal_position", 0.5, TypeError, r"^argument 'value'"),
        ("write_cw_angle_limit", 1.0, TypeError, r"^argument 'value'"),
    ], xl330=[
        ("write_id", 256, OverflowError, OUT_OF_RANGE),
        ("write_id", -1, OverflowError, OUT_OF_RANGE),
        ("write_pwm_limit", 65536, OverflowError, OUT_OF_RANGE),
        ("write_homing_offset", 2147483648, OverflowError, None),
        ("write_homing_offset", -2147483649, OverflowError, None),
        ("write_moving_threshold", 4294967296, OverflowError, OUT_OF_RANGE),
        ("write_moving_threshold", -1, OverflowError, None),
        ("write_id", 5.0, TypeError, r"^argument 'value'"),
        ("write_homing_offset", "5", TypeError, r"^argument 'value'"),
        ("write_moving_threshold", None, TypeError, r"^argument 'value'"),
    ], xl430=[
        ("write_id", 256, OverflowError, OUT_OF_RANGE),
        ("write_id", -1, OverflowError, OUT_OF_RANGE),
        ("write_current_limit", 65536, OverflowError, OUT_OF_RANGE),
        ("write_pwm_limit", -1, OverflowError, OUT_OF_RANGE),
        ("write_velocity_limit", 4294967296, OverflowError, OUT_OF_RANGE),
        ("write_max_position_limit", 2**64 - 1, OverflowError, OUT_OF_RANGE),
        # beyond a C long or negative for an unsigned 64-bit: the interpreter's own text
        ("write_velocity_limit", -1, OverflowError, r"negative"),
        ("write_min_position_limit", 2**64, OverflowError, None),
        ("write_homing_offset", 2147483648, OverflowError, None),
        ("write_homing_offset", -2147483649, OverflowError, None),
        ("write_shutdown", 1.0, TypeError, r"^argument 'value': "),
        ("write_homing_offset", "5", TypeError, r"^argument 'value': "),
        ("write_velocity_limit", None, TypeError, r"^argument 'value': "),
    ], xl430_control=[
        ("write_led", 256, OverflowError, OUT_OF_RANGE),
        ("write_led", -1, OverflowError, OUT_OF_RANGE),
        ("write_goal_pwm", 65536, OverflowError, OUT_OF_RANGE),
        ("write_goal_current", -1, OverflowError, OUT_OF_RANGE),
        ("write_goal_position", 4294967296, OverflowError, OUT_OF_RANGE),
        # a negative value for a 32-bit register gets the interpreter's own text
        ("write_goal_position", -1, OverflowError, r"negative"),
        ("write_goal_velocity", -1, OverflowError, r"negative"),
        ("write_profile_velocity", 2**64, OverflowError, None),
        ("write_led", 1.0, TypeError, r"^argument 'value': "),
        ("write_goal_position", 2048.0, TypeError, r"^argument 'value': "),
        ("write_torque_enable", None, TypeError, r"^argument 'value': "),
    ]),
)
def test_write_refuses_a_value_its_type_cannot_hold_and_sends_nothing(rig, method, value, error, message):
    bus, controller, servos = rig
    with pytest.raises(error, match=message):
        getattr(controller, method)(1, value)
    assert_nothing_sent(bus)


# --- sync writes -----------------------------------------------------------------


@pytest.mark.parametrize(
    "Controller, method, ids, values, error, message",
    per_class(ax=[
        ("sync_write_id", (1, 2), [1, 2], TypeError, r"^argument 'ids': 'tuple' object is not an instance of 'list'$"),
        ("sync_write_id", [1, 2], (1, 2), TypeError,
         r"^argument 'values': 'tuple' object is not an instance of 'list'$"),
        ("sync_write_id", (1,), (1,), TypeError, r"^argument 'ids'"),
        # No element is converted before both lists have been checked.
        ("sync_write_id", [1, 300], (1, 2), TypeError, r"^argument 'values'"),
        ("sync_write_id", [1, 256], [1, 2], OverflowError, OUT_OF_RANGE),
        ("sync_write_torque_enable", [1], [256], OverflowError, OUT_OF_RANGE),
        ("sync_write_punch", [1, 2], [10, 65536], OverflowError, OUT_OF_RANGE),
        ("sync_write_raw_goal_position", [1], [-1], OverflowError, OUT_OF_RANGE),
        ("sync_write_id", [1], [1.0], TypeError, None),
        ("sync_write_goal_position", [1], ["0.0"], TypeError, None),
        ("sync_write_goal_position", [1], [10**400], OverflowError, None),
        ("sync_write_goal_position", [1], (0.0,), TypeError, r"^argument 'values'"),
    ], mx=[
        ("sync_write_id", (1, 2), [1, 2], TypeError, r"^argument 'ids': "),
        # Both lists are checked before any element is converted.
        ("sync_write_id", [1, 256], (1, 2), TypeError, r"^argument 'values': "),
        ("sync_write_led", [1], [256], OverflowError, OUT_OF_RANGE),
        ("sync_write_multi_turn_offset", [1, 2], [0, 32768], OverflowError, OUT_OF_RANGE),
        ("sync_write_raw_goal_position", [1], [-32769], OverflowError, OUT_OF_RANGE),
        ("sync_write_punch", [1], [-1], OverflowError, OUT_OF_RANGE),
        ("sync_write_multi_turn_offset", [1], [1.0], TypeError, None),
        ("sync_write_goal_position", [1], ["0.0"], TypeError, None),
    ], xl320=[
        ("sync_write_led", [1], [-1], OverflowError, OUT_OF_RANGE),
        ("sync_write_punch", [1], [-1], OverflowError, OUT_OF_RANGE),
        ("sync_write_goal_position", [1, 2], [0, 32768], OverflowError, OUT_OF_RANGE),
        ("sync_write_led", [1, 256], [1, 1], OverflowError, OUT_OF_RANGE),
        ("sync_write_led", [-1], [1], OverflowError, OUT_OF_RANGE),
        ("sync_write_goal_position", [1], [0.5], TypeError, None),
        ("sync_write_led", ["1"], [1], TypeError, None),
        ("sync_write_led", (1,), [1], TypeError, r"^argument 'ids': 'tuple' object is not an instance of 'list'$"),
    ], xl330=[
        ("sync_write_id", (1, 2), [1, 2], TypeError,
         r"^argument 'ids': 'tuple' object is not an instance of 'list'$"),
        ("sync_write_id", [1, 2], (1, 2), TypeError,
         r"^argument 'values': 'tuple' object is not an instance of 'list'$"),
        ("sync_write_id", (1,), (1,), TypeError, r"^argument 'ids'"),
        ("sync_write_id", [1, 300], (1, 2), TypeError, r"^argument 'values'"),
        ("sync_write_id", [1, 256], [1, 2], OverflowError, None),
        ("sync_write_pwm_limit", [1, 2], [10, 70000], OverflowError, None),
        ("sync_write_moving_threshold", [1], [-1], OverflowError, None),
        ("sync_write_homing_offset", [1, 2], [0, 2147483648], OverflowError, None),
        ("sync_write_id", [1], [1.0], TypeError, None),
    ], xl430=[
        ("sync_write_id", (1, 2), [1, 2], TypeError,
         r"^argument 'ids': 'tuple' object is not an instance of 'list'$"),
        # the ids are reported first even when the values are bad too
        ("sync_write_id", (1, 2), (1, 2), TypeError, r"^argument 'ids'"),
        ("sync_write_id", [1, 2], (1, 2), TypeError,
         r"^argument 'values': 'tuple' object is not an instance of 'list'$"),
        ("sync_write_id", [1, 256], [1, 2], OverflowError, None),
        # each value is converted before the lengths are compared
        ("sync_write_id", [1], [5, 256], OverflowError, OUT_OF_RANGE),
        ("sync_write_pwm_limit", [1, 2], [10, 70000], OverflowError, OUT_OF_RANGE),
        ("sync_write_velocity_limit", [1], [-1], OverflowError, None),
        ("sync_write_velocity_limit", [1], [4294967296], OverflowError, OUT_OF_RANGE),
        ("sync_write_homing_offset", [1, 2], [0, 2147483648], OverflowError, None),
        ("sync_write_shutdown", [1], [1.0], TypeError, None),
    ], xl430_control=[
        ("sync_write_led", [1], [1, 300], OverflowError, OUT_OF_RANGE),
        ("sync_write_goal_position", [1], [4294967296], OverflowError, OUT_OF_RANGE),
        ("sync_write_goal_position", [1], [-1], OverflowError, r"negative"),
        ("sync_write_goal_current", [1], [-1], OverflowError, OUT_OF_RANGE),
        # an element of the list is not an argument of its own: no "argument 'values'" prefix
        ("sync_write_led", [1], ["1"], TypeError, r"^'str' object"),
        ("sync_write_led", [1], [1.0], TypeError, r"^'float' object"),
        ("sync_write_led", [1], None, TypeError, r"^argument 'values': 'None' is not an instance of 'list'$"),
        ("sync_write_goal_pwm", [1], (1,), TypeError,
         r"^argument 'values': 'tuple' object is not an instance of 'list'$"),
    ]),
)
def test_sync_write_argument_errors_send_nothing(rig, method, ids, values, error, message):
    bus, controller, servos = rig
    with pytest.raises(error, match=message):
        getattr(controller, method)(ids, values)
    assert_nothing_sent(bus)
