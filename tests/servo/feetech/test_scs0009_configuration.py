"""Scs0009PyController on a fake Feetech bus: the configuration registers at
addresses 3 to 39, including the angle limits (big-endian 10-bit positions in
radians), the torque limit in percent and the big-endian minimum startup force.
What every Feetech class shares is tested in test_feetech_classes.py and
test_feetech_registers.py.

The servo keeps its two-byte converted registers high byte first: the
converted forms read and write them that way, while the `raw_` forms move the
two bytes as a plain little-endian integer.
"""

import pytest

from feetech_servos import (
    BROADCAST,
    NOT_PREFIXED,
    OUT_OF_RANGE,
    SCS0009,
    Floaty,
    cases,
    exact_instruction_test,
    h,
    packet,
    refused_argument_test,
)
from fakebus import SYNC_WRITE, WRITE, Params, Raw
from servo_helpers import wire

ANGLE_LIMITS = [pytest.param("min_angle_limit", 9, id="min"), pytest.param("max_angle_limit", 11, id="max")]


@pytest.fixture
def Controller():
    return SCS0009


# --- plain configuration registers ------------------------------------------------------------


@pytest.mark.parametrize(
    "reply, value",
    [("34 12", 4660), ("00 80", 32768)],
)
def test_model_is_read_low_byte_first(rig, reply, value):
    bus, controller, servos = rig
    bus.script(1, Params(h(reply)))
    assert controller.read_model(1) == [value]
    assert wire(bus) == [h("FF FF 01 04 02 03 02 F3")]


def test_sync_read_model_sends_the_exact_instruction(rig):
    bus, controller, servos = rig
    for servo in servos.values():
        servo.set(3, h("05 01"))
    assert controller.sync_read_model([1, 2, 3]) == [261] * 3
    assert wire(bus) == [h("FF FF FE 07 82 03 02 01 02 03 6D")]


PLAIN_PACKETS = cases(
    "plain",
    [
        (lambda c: c.write_id(1, 2), "FF FF 01 04 03 05 02 F0"),
        (lambda c: c.write_id(value=2, id=1), "FF FF 01 04 03 05 02 F0"),
        (lambda c: c.write_id(1, True), "FF FF 01 04 03 05 01 F1"),
        (lambda c: c.write_baudrate(1, 255), "FF FF 01 04 03 06 FF F2"),
        (lambda c: c.sync_read_id([1, 2]), "FF FF FE 06 82 05 01 01 02 70"),
        (lambda c: c.sync_read_id([]), "FF FF FE 04 82 05 01 75"),
        (lambda c: c.sync_write_max_temperature_limit([1, 2], [70, 80]), "FF FF FE 08 83 0D 01 01 46 02 50 CF"),
        (lambda c: c.sync_write_id([3, 3], [1, 2]), "FF FF FE 08 83 05 01 03 01 03 02 67"),
    ],
    ids=["write-id", "write-id-keywords", "write-true", "write-255", "sync-read", "sync-read-no-ids",
         "sync-write", "sync-write-repeated-id"],
)


def test_ccw_dead_zone_and_hysteresis_loop_are_one_byte(rig):
    bus, controller, servos = rig
    controller.write_ccw_dead_zone(3, 10)
    controller.write_hysteresis_loop(3, 10)
    assert wire(bus, 2) == [h("FF FF 03 04 03 1B 0A D0")] * 2
    bus.clear()

    controller.write_hysteresis_loop(1, 20)
    assert controller.read_ccw_dead_zone(1) == [20]
    assert controller.read_hysteresis_loop(1) == [20]
    assert wire(bus, 3)[1:] == [h("FF FF 01 04 02 1B 01 DC")] * 2


PLAIN_REFUSALS = cases(
    "plain",
    [
        (lambda c: c.write_baudrate(1, 256), OverflowError, OUT_OF_RANGE),
        (lambda c: c.write_baudrate(1, -1), OverflowError, OUT_OF_RANGE),
        (lambda c: c.write_id(1, 2.0), TypeError, r"^argument 'value': "),
        (lambda c: c.write_id(300, 2.0), OverflowError, OUT_OF_RANGE),
        (lambda c: c.read_id(256), OverflowError, OUT_OF_RANGE),
        (lambda c: c.read_id(-1), OverflowError, OUT_OF_RANGE),
        (lambda c: c.sync_read_id([1, 256]), OverflowError, OUT_OF_RANGE),
    ],
    ids=["value-over", "value-negative", "float-value", "id-before-value", "read-id-over", "read-id-negative",
         "sync-read-id-over"],
)


def test_sync_read_reports_the_first_wrong_width_in_id_order_after_reading_every_reply(rig):
    bus, controller, servos = rig
    for servo in servos.values():
        servo.set(24, h("00 05"))
    bus.script(2, Params(h("00 05 00")))
    bus.script(3, Params(h("00")))
    with pytest.raises(RuntimeError, match=r"^Unexpected reply length: expected 2 bytes, got 3$"):
        controller.sync_read_minimum_startup_force([1, 2, 3])
    # Servo 3's short reply was consumed with the rest: the next exchange starts clean.
    assert controller.sync_read_minimum_startup_force([1, 2, 3]) == [5, 5, 5]


# --- angle limits: big-endian 10-bit positions in radians ---------------------------------------


@pytest.mark.parametrize("name, addr", ANGLE_LIMITS)
@pytest.mark.parametrize(
    "data, radians, raw",
    [
        ("01 FF", 0.0, -255),
        ("03 FF", 2.6179938779914944, -253),
        ("00 00", -2.6128806086985423, 0),
        ("FD FF", 0.0, -3),  # the six high bits of the first byte are not part of the position
        ("02 C2", 0.9970875121256668, -15870),
    ],
)
def test_angle_limit_reads_the_high_byte_first_and_the_raw_form_low_byte_first(rig, name, addr, data, radians, raw):
    bus, controller, servos = rig
    servos[1].set(addr, h(data))
    servos[2].set(addr, h("01 FF"))
    assert getattr(controller, f"read_{name}")(1) == [radians]
    assert getattr(controller, f"read_raw_{name}")(1) == [raw]
    assert getattr(controller, f"sync_read_{name}")([2, 1]) == [0.0, radians]
    assert getattr(controller, f"sync_read_raw_{name}")([1, 2]) == [raw, -255]


@pytest.mark.parametrize("name, addr", ANGLE_LIMITS)
@pytest.mark.parametrize(
    "radians, data",
    [
        (0.0, "01 FF"),
        (1.0, "02 C2"),
        (-1.0, "01 3B"),
        (2.6179938779914944, "03 FF"),
        (-2.616, "00 00"),
        (-2.7, "FF EF"),  # below the range: a negative step, sent as it is
        (1000.0, "7F FF"),
        (-1000.0, "80 00"),
        (1, "02 C2"),
        (Floaty(1.0), "02 C2"),
    ],
)
def test_angle_limit_write_sends_the_step_high_byte_first(rig, name, addr, radians, data):
    bus, controller, servos = rig
    getattr(controller, f"write_{name}")(1, radians)
    getattr(controller, f"sync_write_{name}")([2], [radians])
    assert wire(bus, 2) == [packet(1, WRITE, bytes([addr]) + h(data)),
                            packet(BROADCAST, SYNC_WRITE, bytes([addr, 2, 2]) + h(data))]


ANGLE_LIMIT_PACKETS = cases(
    "angle-limit",
    [
        (lambda c: c.read_min_angle_limit(1), "FF FF 01 04 02 09 02 ED"),
        (lambda c: c.read_max_angle_limit(1), "FF FF 01 04 02 0B 02 EB"),
        (lambda c: c.write_max_angle_limit(1, 0.0), "FF FF 01 05 03 0B 01 FF EB"),
        (lambda c: c.write_raw_max_angle_limit(1, -255), "FF FF 01 05 03 0B 01 FF EB"),
        (lambda c: c.sync_write_min_angle_limit([1, 2], [0.0, 1.0]), "FF FF FE 0A 83 09 02 01 01 FF 02 02 C2 A2"),
        (lambda c: c.sync_write_raw_min_angle_limit([1, 2], [-255, -15870]),
         "FF FF FE 0A 83 09 02 01 01 FF 02 02 C2 A2"),
    ],
    ids=["read-min", "read-max", "write", "write-raw", "sync-write", "sync-write-raw"],
)


# --- max torque limit in percent ------------------------------------------------------------------


@pytest.mark.parametrize(
    "data, percent, raw",
    [
        ("03 E8", 100.0, 59395),
        ("00 64", 10.0, 25600),
        ("00 03", 0.30000000000000004, 768),
        ("00 07", 0.7000000000000001, 1792),
        ("FF FF", 6553.5, 65535),  # reads are not clamped
        ("00 00", 0.0, 0),
    ],
)
def test_max_torque_limit_reads_tenths_of_a_percent_high_byte_first(rig, data, percent, raw):
    bus, controller, servos = rig
    servos[1].set(16, h(data))
    servos[2].set(16, h("03 E8"))
    assert controller.read_max_torque_limit(1) == [percent]
    assert controller.read_raw_max_torque_limit(1) == [raw]
    assert controller.sync_read_max_torque_limit([2, 1]) == [100.0, percent]
    assert controller.sync_read_raw_max_torque_limit([1, 2]) == [raw, 59395]


def test_max_torque_limit_read_sends_the_exact_instruction_and_decodes_the_reply(rig):
    bus, controller, servos = rig
    bus.script(1, Raw(h("FF FF 01 04 00 03 E8 0F")), Raw(h("FF FF 01 04 00 03 E8 0F")))
    assert controller.read_max_torque_limit(1) == [100.0]
    assert controller.read_raw_max_torque_limit(1) == [59395]
    assert wire(bus, 2) == [h("FF FF 01 04 02 10 02 E6")] * 2


@pytest.mark.parametrize(
    "percent, data",
    [
        (100.0, "03 E8"),
        (12.5, "00 78"),  # whole percents only: the fraction goes before the tenfold
        (99.99, "03 DE"),
        (0.99, "00 00"),
        (150.0, "03 E8"),  # clamped to 100
        (-5.0, "00 00"),
        (-0.0, "00 00"),
        (50, "01 F4"),
        (Floaty(50.0), "01 F4"),
    ],
)
def test_max_torque_limit_write_sends_whole_percents_in_tenths_high_byte_first(rig, percent, data):
    bus, controller, servos = rig
    controller.write_max_torque_limit(1, percent)
    assert wire(bus) == [packet(1, WRITE, b"\x10" + h(data))]
    assert servos[1].get(16, 2) == h(data)


def test_max_torque_limit_written_with_a_fraction_reads_back_whole(rig):
    bus, controller, servos = rig
    controller.write_max_torque_limit(1, 12.5)
    assert wire(bus) == [h("FF FF 01 05 03 10 00 78 6E")]
    assert controller.read_max_torque_limit(1) == [12.0]


def test_max_torque_limit_sync_forms_send_the_exact_instructions(rig):
    bus, controller, servos = rig
    controller.sync_write_max_torque_limit([1, 2], [50.0, 120.0])
    controller.sync_write_raw_max_torque_limit([1, 2], [0xF401, 0xE803])
    assert wire(bus, 2) == [h("FF FF FE 0A 83 10 02 01 01 F4 02 03 E8 7F")] * 2
    assert controller.sync_read_max_torque_limit([1, 2]) == [50.0, 100.0]


# --- minimum startup force: a big-endian integer ---------------------------------------------------


def test_minimum_startup_force_is_written_and_read_high_byte_first(rig):
    bus, controller, servos = rig
    controller.write_minimum_startup_force(1, 4660)
    assert wire(bus) == [packet(1, WRITE, h("18 12 34"))]
    result = controller.read_minimum_startup_force(1)
    assert result == [4660] and type(result[0]) is int
    assert controller.read_raw_minimum_startup_force(1) == [13330]


def test_raw_minimum_startup_force_is_written_low_byte_first(rig):
    bus, controller, servos = rig
    controller.write_raw_minimum_startup_force(1, 4660)
    assert wire(bus) == [packet(1, WRITE, h("18 34 12"))]
    assert controller.read_minimum_startup_force(1) == [13330]


def test_minimum_startup_force_sync_forms_swap_each_value(rig):
    bus, controller, servos = rig
    controller.sync_write_minimum_startup_force([1, 2], [0x0102, 0xFF00])
    assert wire(bus) == [packet(BROADCAST, SYNC_WRITE, h("18 02 01 01 02 02 FF 00"))]
    assert controller.sync_read_minimum_startup_force([2, 1]) == [0xFF00, 0x0102]
    assert controller.sync_read_raw_minimum_startup_force([2, 1]) == [0x00FF, 0x0201]


STARTUP_FORCE_REFUSALS = cases(
    "startup-force",
    [
        (lambda c: c.write_minimum_startup_force(1, 65536), OverflowError, OUT_OF_RANGE),
        (lambda c: c.write_minimum_startup_force(1, -1), OverflowError, OUT_OF_RANGE),
        (lambda c: c.write_raw_minimum_startup_force(1, 65536), OverflowError, OUT_OF_RANGE),
        (lambda c: c.sync_write_minimum_startup_force([1], [-1]), OverflowError, OUT_OF_RANGE),
        (lambda c: c.write_minimum_startup_force(1, 1.0), TypeError, r"^argument 'value': "),
    ],
    ids=["over", "negative", "raw-over", "sync-negative", "float"],
)


# --- arguments the converted registers refuse ----------------------------------------------------------


CONVERTED_REFUSALS = cases(
    "converted",
    [
        (lambda c: c.write_min_angle_limit(1, "x"), TypeError, r"^argument 'value': "),
        (lambda c: c.write_max_torque_limit(1, None), TypeError, r"^argument 'value': "),
        (lambda c: c.sync_write_max_angle_limit([1], ["0.0"]), TypeError, NOT_PREFIXED),
        (lambda c: c.write_min_angle_limit(1, 10**400), OverflowError, None),
        (lambda c: c.write_raw_min_angle_limit(1, 32768), OverflowError, OUT_OF_RANGE),
        (lambda c: c.write_raw_max_angle_limit(1, -32769), OverflowError, OUT_OF_RANGE),
        (lambda c: c.write_raw_max_torque_limit(1, 65536), OverflowError, OUT_OF_RANGE),
        (lambda c: c.sync_write_raw_max_torque_limit([1], [-1]), OverflowError, OUT_OF_RANGE),
        (lambda c: c.write_max_torque_limit(300, "x"), OverflowError, OUT_OF_RANGE),
    ],
    ids=["text", "none", "sync-text", "huge-int", "raw-i16-over", "raw-i16-under", "raw-u16-over",
         "sync-raw-negative", "id-before-value"],
)


# --- every instruction above, byte for byte ----------------------------------------------


test_each_call_sends_its_exact_instruction = exact_instruction_test(
    PLAIN_PACKETS + ANGLE_LIMIT_PACKETS
)


# --- every refused argument above --------------------------------------------------------


test_each_refused_argument_raises_and_sends_nothing = refused_argument_test(
    PLAIN_REFUSALS + STARTUP_FORCE_REFUSALS + CONVERTED_REFUSALS
)
