"""Tarvix2dFocPyController (Tarvix 2d FOC board, Protocol 1.0) on a fake bus:
what only this class has, its hand-worked packets, its overlapping registers
and its read-only IMU x/y/z vectors. What it shares with
Tarvix3dFocPyController is checked in test_tarvix_foc_common.py.
"""

import pytest

from fakebus import Raw, WrongId
from foc_servos import FOC_2D, SAMPLE, f32, h
from servo_helpers import wire


@pytest.fixture
def foc():
    return FOC_2D


# --- packets worked out by hand -------------------------------------------------------


@pytest.mark.parametrize(
    "call, replies, packet, expected",
    [
        (lambda c: c.read_voltage_limit(3), [(3, "FF FF 03 06 00 00 00 80 3F 37")], "FF FF 03 04 02 0A 04 E8", [1.0]),
        (lambda c: c.read_model_number(1), [(1, "FF FF 01 04 00 2C 01 CD")], "FF FF 01 04 02 00 02 F6", [300]),
        (lambda c: c.read_torque_enable(1), [(1, "FF FF 01 03 00 01 FA")], "FF FF 01 04 02 3A 01 BD", [1]),
        # Error bits in a reply are not reported.
        (lambda c: c.read_voltage_limit(1), [(1, "FF FF 01 06 20 00 00 40 41 57")], "FF FF 01 04 02 0A 04 EA", [12.0]),
        (lambda c: c.read_imu_gyro(1), [(1, "FF FF 01 0E 00 00 00 80 3F 00 00 00 C0 00 00 00 00 71")],
         "FF FF 01 04 02 83 0C 69", [{"x": 1.0, "y": -2.0, "z": 0.0}]),
        (lambda c: c.read_imu_acc(1), [], "FF FF 01 04 02 77 0C 75", [{"x": 0.0, "y": 0.0, "z": 0.0}]),
        (lambda c: c.read_motors_drivers_states(1), [], "FF FF 01 04 02 9F 01 58", [0]),
        (lambda c: c.read_debug_float_1(1), [], "FF FF 01 04 02 9F 04 55", [0.0]),
        (lambda c: c.sync_read_voltage_limit([1, 2]),
         [(1, "FF FF 01 06 00 00 00 40 41 77"), (2, "FF FF 02 06 00 00 00 C4 41 F2")],
         "FF FF FE 06 82 0A 04 01 02 68", [12.0, 24.5]),
        (lambda c: c.sync_read_model_number([1]), [(1, "FF FF 01 04 00 2C 01 CD")],
         "FF FF FE 05 82 00 02 01 77", [300]),
        (lambda c: c.sync_read_voltage_limit([]), [], "FF FF FE 04 82 0A 04 6D", []),
        (lambda c: c.sync_read_torque_enable([3, 3]), [(3, "FF FF 03 03 00 01 F8")] * 2,
         "FF FF FE 06 82 3A 01 03 03 38", [1, 1]),
        (lambda c: c.sync_read_motors_drivers_states([1]), [], "FF FF FE 05 82 9F 01 01 D9", [0]),
        (lambda c: c.sync_read_debug_float_1([1]), [], "FF FF FE 05 82 9F 04 01 D6", [0.0]),
        (lambda c: c.write_voltage_limit(1, 12.5), [], "FF FF 01 07 03 0A 00 00 48 41 61", None),
        (lambda c: c.write_torque_enable(1, True), [], "FF FF 01 04 03 3A 01 BC", None),
        (lambda c: c.write_torque_enable(1, 1), [], "FF FF 01 04 03 3A 01 BC", None),
        (lambda c: c.write_system_check(1, 0), [], "FF FF 01 04 03 08 00 EF", None),
        (lambda c: c.write_id(1, 5), [], "FF FF 01 04 03 07 05 EB", None),
        (lambda c: c.write_motor_a_goal_position(1, 3), [], "FF FF 01 07 03 4B 00 00 40 40 29", None),
        (lambda c: c.write_debug_float_1(2, 0.1), [], "FF FF 02 07 03 9F CD CC CC 3D B2", None),
        (lambda c: c.sync_write_voltage_limit([1, 2], [12.0, 11.5]), [],
         "FF FF FE 0E 83 0A 04 01 00 00 40 41 02 00 00 38 41 65", None),
        (lambda c: c.sync_write_torque_enable([1, 2], [1, 0]), [], "FF FF FE 08 83 3A 01 01 01 02 00 37", None),
        (lambda c: c.sync_write_debug_float_1([3], [1.0]), [], "FF FF FE 09 83 9F 04 03 00 00 80 3F 10", None),
    ],
    ids=["read-voltage-limit", "read-model-number", "read-torque-enable", "read-ignores-error-bits",
         "read-imu-gyro", "read-imu-acc", "read-drivers-states", "read-debug-float-1", "sync-read-voltage-limit",
         "sync-read-model-number", "sync-read-no-ids", "sync-read-repeated-id", "sync-read-drivers-states",
         "sync-read-debug-float-1", "write-voltage-limit", "write-torque-true", "write-torque-1",
         "write-system-check", "write-id", "write-int-as-float", "write-debug-float-1", "sync-write-voltage-limit",
         "sync-write-torque-enable", "sync-write-debug-float-1"],
)
def test_call_sends_the_exact_instruction_and_decodes_the_exact_reply(rig, call, replies, packet, expected):
    bus, controller, servos = rig
    for servo_id, reply in replies:
        bus.script(servo_id, Raw(h(reply)))

    assert call(controller) == expected
    assert wire(bus) == [h(packet)]


def test_write_id_checks_the_status_against_the_id_it_was_sent_to(rig):
    bus, controller, servos = rig
    bus.script(1, WrongId(5))
    with pytest.raises(RuntimeError, match=r"^Parsing error$"):
        controller.write_id(1, 5)
    assert wire(bus) == [h("FF FF 01 04 03 07 05 EB")]


# --- registers that overlap ------------------------------------------------------------


def test_registers_sharing_an_address_send_the_same_request(rig):
    bus, controller, servos = rig
    servos[1].set(143, h("C3 F5 48 C0"))
    assert controller.read_imu_temperature(1) == controller.read_motor_a_current_phase_u(1) == [f32(SAMPLE["f32"])]
    assert controller.sync_read_imu_temperature([1, 2]) == controller.sync_read_motor_a_current_phase_u([1, 2])
    packets = wire(bus, 4)
    assert packets[0] == packets[1] == h("FF FF 01 04 02 8F 04 65")
    assert packets[2] == packets[3] == h("FF FF FE 06 82 8F 04 01 02 E3")


def test_drivers_states_is_the_first_byte_of_debug_float_1(rig):
    bus, controller, servos = rig
    controller.write_debug_float_1(1, 0.1)
    assert controller.read_motors_drivers_states(1) == [0xCD]


@pytest.mark.parametrize("vector", ["imu_acc", "imu_gyro"])
def test_imu_vector_reads_the_same_floats_as_its_three_axis_registers(rig, vector):
    bus, controller, servos = rig
    addr = {"imu_acc": 119, "imu_gyro": 131}[vector]
    servos[2].set(addr, SAMPLE["xyz"])

    (value,) = getattr(controller, f"read_{vector}")(2)

    assert list(value) == ["x", "y", "z"]
    assert value == {axis: getattr(controller, f"read_{vector}_{axis}")(2)[0] for axis in "xyz"}


@pytest.mark.parametrize("group, addr", [("velocity", 18), ("angle", 38)])
def test_pid_register_holds_its_three_gain_registers(rig, group, addr):
    bus, controller, servos = rig
    for gain, value in zip("pid", (1.0, -2.0, 0.5)):
        getattr(controller, f"write_{group}_{gain}_gain")(1, value)

    (pid,) = getattr(controller, f"read_{group}_pid")(1)
    other = "angle" if group == "velocity" else "velocity"
    getattr(controller, f"write_{other}_pid")(2, pid)

    assert [getattr(controller, f"read_{other}_{gain}_gain")(2) for gain in "pid"] == [[1.0], [-2.0], [0.5]]
