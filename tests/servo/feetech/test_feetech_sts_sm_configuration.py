"""Sm40BlPyController, Sts3025BlPyController and Sts3215PyController on a fake
Feetech bus: the configuration registers at addresses 0x00 to 0x27, byte for
byte, and the sign-magnitude offset and angle limits.

The three servos share one control table, except that the STS3215 has no
firmware version registers at addresses 0 and 1, so every test runs on each
class; cases that touch the firmware registers leave out the STS3215, and the
sweeps of values through a conversion the classes share run on the SM40BL alone.
What every Feetech class shares is tested in test_feetech_classes.py and
test_feetech_registers.py.

Packets are checked byte for byte, either against hex dumps worked out by hand
or against the fake bus's own packet builder for the table-driven cases.
"""

import pytest

from feetech_servos import (
    FIRMWARE_REGISTERS,
    NOT_PREFIXED,
    OUT_OF_RANGE,
    STS3215,
    STS_SM,
    cases,
    exact_instruction_test,
    for_classes,
    h,
    packet,
    refused_argument_test,
)
from fakebus import REPLY_TIMEOUT, WRITE, BadChecksum, Raw, Silent, WrongId
from servo_helpers import assert_nothing_sent, checksum_line, u16, wire

# The classes share their conversions: the sweeps of values through one run on the
# first class only, which keeps the three-class run short.
on_one_class = pytest.mark.parametrize("Controller", STS_SM[:1])
# The STS3215 has no firmware version registers.
WITH_FIRMWARE_REGISTERS = STS_SM[:2]

SIGN_MAGNITUDE = [
    pytest.param("offset", 31, id="offset"),
    pytest.param("min_angle_limit", 9, id="min_angle_limit"),
    pytest.param("max_angle_limit", 11, id="max_angle_limit"),
]


@pytest.fixture(params=STS_SM)
def Controller(request):
    """The class under test; a test parametrized on `Controller` itself picks it instead."""
    return request.param


# --- the STS3215 without firmware registers ------------------------------------------


def test_sts3215_has_no_firmware_version_registers_but_raw_data_still_reaches_them(bus_feetech):
    bus_feetech.add_servo(1).set(0, h("03 0A"))
    controller = STS3215(bus_feetech.path, 1_000_000, REPLY_TIMEOUT)
    for name in FIRMWARE_REGISTERS:
        for verb in ("read", "write", "sync_read", "sync_write"):
            for raw in ("", "_raw"):
                assert not hasattr(STS3215, f"{verb}{raw}_{name}")
        with pytest.raises(AttributeError):
            getattr(controller, f"read_{name}")
    assert_nothing_sent(bus_feetech)
    assert controller.read_raw_data(1, 0, 2) == [3, 10]
    assert wire(bus_feetech) == [h("FF FF 01 04 02 00 02 F6")]


# --- configuration registers: single reads -------------------------------------------------


@pytest.mark.parametrize(
    "Controller, method, servo_id, addr, memory, wire_bytes, expected",
    for_classes(STS_SM, [pytest.param(*case, id=case[0]) for case in [
        ("read_id", 3, 5, "03", "FF FF 03 04 02 05 01 F0", [3]),
        ("read_model", 1, 3, "2C 01", "FF FF 01 04 02 03 02 F3", [300]),
        ("read_velocity_closed_loop_i_coefficient", 1, 39, "09", "FF FF 01 04 02 27 01 D0", [9]),
        ("read_max_torque_limit", 1, 16, "FF FF", "FF FF 01 04 02 10 02 E6", [65535]),
        ("read_mode", 1, 33, "FF", "FF FF 01 04 02 21 01 D6", [255]),
    ]]) + for_classes(WITH_FIRMWARE_REGISTERS, [
        pytest.param("read_firmware_main_version", 1, 0, "04", "FF FF 01 04 02 00 01 F7", [4],
                     id="read_firmware_main_version"),
    ]),
)
def test_read_sends_the_exact_instruction_and_decodes_the_reply(
        rig, method, servo_id, addr, memory, wire_bytes, expected):
    bus, controller, servos = rig
    servos[servo_id].set(addr, h(memory))
    assert getattr(controller, method)(servo_id) == expected
    assert wire(bus) == [h(wire_bytes)]


# --- configuration registers: single writes -----------------------------------------------


@pytest.mark.parametrize(
    "call, wire_bytes",
    [
        (lambda c: c.write_id(1, 2), "FF FF 01 04 03 05 02 F0"),
        (lambda c: c.write_max_torque_limit(1, 1000), "FF FF 01 05 03 10 E8 03 FB"),
        (lambda c: c.write_max_torque_limit(value=1000, id=1), "FF FF 01 05 03 10 E8 03 FB"),
        (lambda c: c.write_max_torque_limit(1, 65535), "FF FF 01 05 03 10 FF FF E8"),
        (lambda c: c.write_mode(1, True), "FF FF 01 04 03 21 01 D5"),
        (lambda c: c.write_velocity_closed_loop_i_coefficient(1, 255), "FF FF 01 04 03 27 FF D1"),
    ],
    ids=["id", "u16", "u16-keywords", "u16-max", "true-is-1", "last-register"],
)
def test_write_sends_the_exact_instruction(rig, call, wire_bytes):
    bus, controller, servos = rig
    assert call(controller) is None
    assert wire(bus) == [h(wire_bytes)]


WRITE_REFUSALS = cases(
    "write",
    [
        (lambda c: c.write_id(1, 256), OverflowError, OUT_OF_RANGE),
        (lambda c: c.write_id(1, -1), OverflowError, OUT_OF_RANGE),
        (lambda c: c.write_max_torque_limit(1, 65536), OverflowError, OUT_OF_RANGE),
        (lambda c: c.write_mode(1, 1.5), TypeError, r"^argument 'value': "),
        (lambda c: c.write_mode(1, "1"), TypeError, r"^argument 'value': "),
        (lambda c: c.write_mode(300, 1.5), OverflowError, OUT_OF_RANGE),
        (lambda c: c.write_max_torque_limit(300, "x"), OverflowError, OUT_OF_RANGE),
    ],
    ids=["u8-over", "u8-negative", "u16-over", "float-value", "text-value", "id-before-value",
         "id-before-text-value"],
)


@pytest.mark.parametrize(
    "fault, message",
    [(Silent(), "Operation timed out"), (BadChecksum(), "Checksum error"), (WrongId(4), "Parsing error")],
    ids=["silent", "bad-checksum", "wrong-id"],
)
def test_write_raises_on_a_bad_reply_and_the_next_write_works(rig, capfd, fault, message):
    bus, controller, servos = rig
    bus.script(1, fault)
    with pytest.raises(RuntimeError) as raised:
        controller.write_max_torque_limit(1, 100)
    assert str(raised.value) == message
    good = h("FF FF 01 02 00 FC")
    expected_output = checksum_line(good[:-1] + b"\x03") if message == "Checksum error" else ""
    assert capfd.readouterr().out == expected_output
    controller.write_max_torque_limit(1, 200)
    assert servos[1].get(16, 2) == u16(200)


# --- configuration registers: sync reads ---------------------------------------------------


@pytest.mark.parametrize(
    "method, ids, memory, wire_bytes, expected",
    [
        ("sync_read_id", [1, 2], {1: (5, "01"), 2: (5, "02")}, "FF FF FE 06 82 05 01 01 02 70", [1, 2]),
        ("sync_read_id", [], {}, "FF FF FE 04 82 05 01 75", []),
        ("sync_read_model", [1], {1: (3, "2C 01")}, "FF FF FE 05 82 03 02 01 74", [300]),
        ("sync_read_velocity_closed_loop_i_coefficient", [3], {3: (39, "09")},
         "FF FF FE 05 82 27 01 03 4F", [9]),
    ],
    ids=["two-servos", "no-ids", "u16", "last-register"],
)
def test_sync_read_sends_the_exact_instruction(rig, method, ids, memory, wire_bytes, expected):
    bus, controller, servos = rig
    for servo_id, (addr, data) in memory.items():
        servos[servo_id].set(addr, h(data))
    assert getattr(controller, method)(ids) == expected
    assert wire(bus) == [h(wire_bytes)]


# --- configuration registers: sync writes --------------------------------------------------


@pytest.mark.parametrize(
    "call, wire_bytes",
    [
        (lambda c: c.sync_write_max_temperature_limit([1, 2], [70, 80]), "FF FF FE 08 83 0D 01 01 46 02 50 CF"),
        (lambda c: c.sync_write_max_torque_limit([1, 2], [1000, 5]),
         "FF FF FE 0A 83 10 02 01 E8 03 02 05 00 6F"),
        (lambda c: c.sync_write_velocity_closed_loop_i_coefficient([3], [9]), "FF FF FE 06 83 27 01 03 09 44"),
    ],
    ids=["u8", "u16", "last-register"],
)
def test_sync_write_sends_the_exact_instruction(rig, call, wire_bytes):
    bus, controller, servos = rig
    assert call(controller) is None
    assert wire(bus) == [h(wire_bytes)]


# --- sign-magnitude offset and angle limits -----------------------------------------------

OFFSET_ENCODINGS = [
    (0, 0x0000), (1, 0x0001), (2047, 0x07FF), (2048, 0x1000), (4095, 0x17FF),
    (-1, 0x0801), (-2047, 0x0FFF), (-2048, 0x1800), (-4095, 0x1FFF),
]
OFFSET_DECODINGS = [
    (0x0000, 0), (0x07FF, 2047), (0x0800, 0), (0x0801, -1), (0x0805, -5), (0x0FFF, -2047),
    (0x1000, 2048), (0x17FF, 4095), (0x1800, -2048), (0x1FFF, -4095),
    # Bits above 12 are no part of the layout; the servo's own reading keeps 12 magnitude bits.
    (0x2000, 0), (0x2800, 2048), (0x2801, 2049), (0xFFFF, 4095),
]


@on_one_class
@pytest.mark.parametrize("name, addr", SIGN_MAGNITUDE)
@pytest.mark.parametrize("value, raw", OFFSET_ENCODINGS)
def test_sign_magnitude_write_puts_the_sign_in_bit_11(rig, name, addr, value, raw):
    bus, controller, servos = rig
    assert getattr(controller, f"write_{name}")(1, value) is None
    assert wire(bus) == [packet(1, WRITE, bytes([addr]) + u16(raw))]
    assert servos[1].get(addr, 2) == u16(raw)


@on_one_class
@pytest.mark.parametrize("name, addr", SIGN_MAGNITUDE)
@pytest.mark.parametrize("raw, value", OFFSET_DECODINGS)
def test_sign_magnitude_read_decodes_and_the_raw_read_does_not(rig, name, addr, raw, value):
    bus, controller, servos = rig
    servos[1].set(addr, u16(raw))
    result = getattr(controller, f"read_{name}")(1)
    assert result == [value] and type(result[0]) is int
    assert getattr(controller, f"read_raw_{name}")(1) == [raw]


@on_one_class
def test_every_offset_survives_a_trip_through_the_servo_and_keeps_the_bit_layout(bus_feetech, Controller):
    ids = list(range(1, 84))
    for servo_id in ids:
        bus_feetech.add_servo(servo_id)
    controller = Controller(bus_feetech.path, 1_000_000, REPLY_TIMEOUT)

    values = list(range(-4095, 4096))
    for start in range(0, len(values), len(ids)):
        chunk = values[start:start + len(ids)]
        used = ids[:len(chunk)]
        controller.sync_write_offset(used, chunk)
        assert controller.sync_read_offset(used) == chunk
        for value, raw in zip(chunk, controller.sync_read_raw_offset(used)):
            # bits 0-10: magnitude bits 0-10; bit 11: sign; bit 12: magnitude bit 11
            magnitude = (raw & 0x07FF) | ((raw >> 1) & 0x0800)
            assert (magnitude, bool(raw & 0x0800), raw >> 13) == (abs(value), value < 0, 0), value


test_sign_magnitude_sends_the_exact_instruction = exact_instruction_test(cases(
    "sign-magnitude",
    [
        (lambda c: c.read_offset(1), "FF FF 01 04 02 1F 02 D7"),
        (lambda c: c.read_min_angle_limit(1), "FF FF 01 04 02 09 02 ED"),
        (lambda c: c.read_max_angle_limit(1), "FF FF 01 04 02 0B 02 EB"),
        (lambda c: c.write_offset(1, -1), "FF FF 01 05 03 1F 01 08 CE"),
        (lambda c: c.write_raw_offset(1, 0x0801), "FF FF 01 05 03 1F 01 08 CE"),
        (lambda c: c.write_max_angle_limit(1, -4095), "FF FF 01 05 03 0B FF 1F CD"),
        (lambda c: c.write_offset(1, True), "FF FF 01 05 03 1F 01 00 D6"),
        (lambda c: c.sync_write_offset([1, 2], [5, -5]), "FF FF FE 0A 83 1F 02 01 05 00 02 05 08 3E"),
        (lambda c: c.sync_write_raw_offset([1], [65535]), "FF FF FE 07 83 1F 02 01 FF FF 57"),
        (lambda c: c.sync_read_offset([]), "FF FF FE 04 82 1F 02 5A"),
        (lambda c: c.sync_read_raw_min_angle_limit([]), "FF FF FE 04 82 09 02 70"),
    ],
    ids=["read-offset", "read-min", "read-max", "write-negative", "write-raw", "write-max-limit",
         "write-true", "sync-write", "sync-write-raw", "sync-read-none", "sync-read-raw-none"],
))


def test_sign_magnitude_read_of_a_reply_decodes_the_sign(rig):
    bus, controller, servos = rig
    bus.script(1, Raw(h("FF FF 01 04 00 01 08 F1")), Raw(h("FF FF 01 04 00 01 08 F1")))
    assert controller.read_offset(1) == [-1]
    assert controller.read_raw_offset(1) == [2049]


def test_sign_magnitude_sync_reads_decode_each_servo_in_order(rig):
    bus, controller, servos = rig
    bus.add_servo(4).set(9, h("05 08"))
    bus.add_servo(7).set(9, h("00 18"))

    assert controller.sync_read_raw_min_angle_limit([4, 7]) == [2053, 6144]
    assert wire(bus) == [h("FF FF FE 06 82 09 02 04 07 63")]
    assert controller.sync_read_min_angle_limit([4, 7]) == [-5, -2048]
    assert controller.sync_read_min_angle_limit([7, 4]) == [-2048, -5]


def test_sign_magnitude_sync_write_encodes_each_value(rig):
    bus, controller, servos = rig
    controller.sync_write_max_angle_limit([1, 2, 3], [4095, -2048, 0])
    wire(bus)
    assert [servos[i].get(11, 2) for i in (1, 2, 3)] == [h("FF 17"), h("00 18"), h("00 00")]


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda c: c.write_offset(1, 4096), "offset value 4096 out of range [-4095, 4095]"),
        (lambda c: c.write_offset(1, 5000), "offset value 5000 out of range [-4095, 4095]"),
        (lambda c: c.write_offset(1, 65536), "offset value 65536 out of range [-4095, 4095]"),
        (lambda c: c.write_offset(1, 2**31 - 1), "offset value 2147483647 out of range [-4095, 4095]"),
        (lambda c: c.write_offset(1, -2**31), "offset value -2147483648 out of range [-4095, 4095]"),
        # the angle limits use the same conversion, and its text
        (lambda c: c.write_min_angle_limit(1, -4096), "offset value -4096 out of range [-4095, 4095]"),
        (lambda c: c.write_max_angle_limit(1, 4096), "offset value 4096 out of range [-4095, 4095]"),
        (lambda c: c.sync_write_max_angle_limit([1], [-4096]), "offset value -4096 out of range [-4095, 4095]"),
        (lambda c: c.sync_write_offset([1, 2, 3], [0, 5000, 6000]),
         "offset value 5000 out of range [-4095, 4095]"),
        (lambda c: c.sync_write_min_angle_limit([1, 2], [4095, -5000]),
         "offset value -5000 out of range [-4095, 4095]"),
    ],
    ids=["just-over", "5000", "u16-range", "i32-max", "i32-min", "min-limit", "max-limit", "sync-limit",
         "sync-first-failure", "sync-last"],
)
def test_sign_magnitude_out_of_range_raises_sends_nothing_and_the_controller_stays_usable(rig, call, message):
    bus, controller, servos = rig
    with pytest.raises(RuntimeError) as raised:
        call(controller)
    assert str(raised.value) == message
    assert_nothing_sent(bus)
    assert [servo.get(9, 4) + servo.get(31, 2) for servo in servos.values()] == [bytes(6)] * 3
    controller.write_offset(1, -5)
    assert controller.read_offset(1) == [-5]


SIGN_MAGNITUDE_REFUSALS = cases(
    "sign-magnitude",
    [
        (lambda c: c.write_offset(1, 2**31), OverflowError, NOT_PREFIXED),
        (lambda c: c.write_offset(1, -2**31 - 1), OverflowError, NOT_PREFIXED),
        (lambda c: c.write_offset(1, 1.5), TypeError, r"^argument 'value': "),
        (lambda c: c.write_min_angle_limit(1, "5"), TypeError, r"^argument 'value': "),
        (lambda c: c.sync_write_offset([1], [2**31]), OverflowError, NOT_PREFIXED),
        (lambda c: c.sync_write_offset([1], [1.5]), TypeError, NOT_PREFIXED),
        # every element is converted before any is range-checked
        (lambda c: c.sync_write_offset([1, 2], [5000, 1.5]), TypeError, NOT_PREFIXED),
        (lambda c: c.write_raw_offset(1, -1), OverflowError, OUT_OF_RANGE),
        (lambda c: c.write_raw_offset(1, 65536), OverflowError, OUT_OF_RANGE),
        (lambda c: c.sync_write_raw_max_angle_limit([1], [65536]), OverflowError, OUT_OF_RANGE),
    ],
    ids=["over-i32", "under-i32", "float", "text", "sync-over-i32", "sync-float", "type-before-range",
         "raw-negative", "raw-over", "sync-raw-over"],
)


def test_raw_offset_write_carries_any_u16_and_the_reading_keeps_twelve_magnitude_bits(rig):
    bus, controller, servos = rig
    controller.write_raw_offset(1, 0xFFFF)
    assert servos[1].get(31, 2) == h("FF FF")
    assert controller.read_offset(1) == [4095]
    assert controller.read_raw_offset(1) == [65535]


# --- every refused argument above --------------------------------------------------------


test_each_refused_argument_raises_and_sends_nothing = refused_argument_test(
    WRITE_REFUSALS + SIGN_MAGNITUDE_REFUSALS
)
