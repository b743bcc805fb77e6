"""Scs0009PyController on a fake Feetech bus: the class, its common methods and
the configuration registers at addresses 3 to 39, including the angle limits
(big-endian 10-bit positions in radians), the torque limit in percent and the
big-endian minimum startup force.

The servo keeps its two-byte converted registers high byte first: the
converted forms read and write them that way, while the `raw_` forms move the
two bytes as a plain little-endian integer.
"""

import math

import pytest

import motorbus
from fakebus import (
    REPLY_TIMEOUT,
    READ,
    SYNC_READ,
    SYNC_WRITE,
    WRITE,
    BadChecksum,
    Params,
    Raw,
    Silent,
    WrongId,
    instruction_packet,
)

Controller = motorbus.Scs0009PyController
BROADCAST = 0xFE
h = bytes.fromhex

OUT_OF_RANGE = r"^out of range integral type conversion attempted$"
TOO_LONG = r"^Instruction too long: 254 parameter bytes, the protocol allows at most 253$"

# name, address, raw type, writable, conversion (None for a plain register)
REGISTERS = [
    ("model", 3, "u16", False, None),
    ("id", 5, "u8", True, None),
    ("baudrate", 6, "u8", True, None),
    ("return_delay_time", 7, "u8", True, None),
    ("response_status_level", 8, "u8", True, None),
    ("min_angle_limit", 9, "i16", True, "radians"),
    ("max_angle_limit", 11, "i16", True, "radians"),
    ("max_temperature_limit", 13, "u8", True, None),
    ("max_voltage_limit", 14, "u8", True, None),
    ("min_voltage_limit", 15, "u8", True, None),
    ("max_torque_limit", 16, "u16", True, "percent"),
    ("phase", 18, "u8", True, None),
    ("unloading_condition", 19, "u8", True, None),
    ("led_alarm_condition", 20, "u8", True, None),
    ("p_coefficient", 21, "u8", True, None),
    ("d_coefficient", 22, "u8", True, None),
    ("i_coefficient", 23, "u8", True, None),
    ("minimum_startup_force", 24, "u16", True, "big-endian"),
    ("cw_dead_zone", 26, "u8", True, None),
    ("ccw_dead_zone", 27, "u8", True, None),
    ("hysteresis_loop", 27, "u8", True, None),
    ("protective_torque", 37, "u8", True, None),
    ("protection_time", 38, "u8", True, None),
    ("overload_torque", 39, "u8", True, None),
]
# The registers from address 40 onwards, covered by test_scs0009_control.py.
CONTROL_REGISTER_NAMES = {
    "torque_enable", "goal_position", "goal_time", "goal_speed", "lock", "present_position",
    "present_speed", "present_load", "present_voltage", "present_temperature", "status", "moving",
}
COMMON_METHODS = {
    "ping": "($self, id)",
    "reboot": "($self, id)",
    "factory_reset": "($self, id, conserve_id_only=True, conserve_id_and_baudrate=True)",
    "read_raw_data": "($self, id, addr, length)",
    "write_raw_data": "($self, id, addr, data)",
    "sync_read_raw_data": "($self, ids, addr, length)",
    "sync_write_raw_data": "($self, ids, addr, data)",
}
WIDTH = {"u8": 1, "u16": 2, "i16": 2}
# Values whose bytes all differ, so a wrong width or byte order shows.
SAMPLE = {"u8": 0xA7, "u16": 0xBEEF, "i16": -0x4111}
OTHER_SAMPLE = {"u8": 0x3C, "u16": 0x1234, "i16": 0x1234}

ALL = [pytest.param(*row, id=row[0]) for row in REGISTERS]
WRITABLE = [pytest.param(*row, id=row[0]) for row in REGISTERS if row[3]]
ANGLE_LIMITS = [pytest.param("min_angle_limit", 9, id="min"), pytest.param("max_angle_limit", 11, id="max")]


def packet(servo_id, instruction, params=b""):
    return instruction_packet("feetech", servo_id, instruction, params)


def plain(verb, name, conversion):
    """The method that moves the register's bytes unchanged: the `raw_` form on converted registers."""
    return f"{verb}_raw_{name}" if conversion else f"{verb}_{name}"


def encode(raw_type, value):
    return value.to_bytes(WIDTH[raw_type], "little", signed=raw_type == "i16")


def decode(raw_type, data):
    return int.from_bytes(data, "little", signed=raw_type == "i16")


def wire(bus, count=1):
    """The instruction packets of the calls just made, once the bus has gone quiet."""
    bus.wait_for_packets(count)
    bus.wait_quiet()
    return list(bus.packets)


def assert_nothing_sent(bus):
    bus.wait_quiet()
    assert bus.packets == []


class Floaty:
    """Not a number type, but convertible to a float."""

    def __init__(self, value):
        self.value = value

    def __float__(self):
        return self.value


@pytest.fixture
def rig(bus_feetech):
    servos = {servo_id: bus_feetech.add_servo(servo_id) for servo_id in (1, 2, 3)}
    controller = Controller(bus_feetech.path, 1_000_000, REPLY_TIMEOUT)
    yield bus_feetech, controller, servos
    del controller


# --- the class ---------------------------------------------------------------------------


def test_class_is_exported_after_the_sts3215_with_the_constructor_signature():
    assert motorbus.__all__.index("Scs0009PyController") == motorbus.__all__.index("Sts3215PyController") + 1
    assert Controller.__module__ == "builtins"
    assert Controller.__doc__ == ""
    assert Controller.__text_signature__ == "(serial_port, baudrate, timeout)"


def test_public_methods_are_the_register_forms_and_the_common_methods():
    names = set()
    for attribute in dir(Controller):
        for prefix in ("sync_read_raw_", "sync_write_raw_", "read_raw_", "write_raw_",
                       "sync_read_", "sync_write_", "read_", "write_"):
            if attribute.startswith(prefix):
                names.add(attribute[len(prefix):])
                break
    names -= {"data"}  # read_raw_data and friends
    # No firmware version, offset, mode or acceleration on this servo.
    assert names == {row[0] for row in REGISTERS} | CONTROL_REGISTER_NAMES
    public = {attribute for attribute in dir(Controller) if not attribute.startswith("_")}
    assert set(COMMON_METHODS) <= public


@pytest.mark.parametrize("method, signature", COMMON_METHODS.items())
def test_common_method_carries_its_signature_and_nothing_else(method, signature):
    assert getattr(Controller, method).__text_signature__ == signature
    assert getattr(Controller, method).__doc__ is None


@pytest.mark.parametrize("name, addr, raw_type, writable, conversion", ALL)
def test_register_has_exactly_its_methods_with_their_docstrings(name, addr, raw_type, writable, conversion):
    forms = [("read", "id", "Read"), ("sync_read", "ids", "Sync read")]
    if writable:
        forms += [("write", "id, value", "Write"), ("sync_write", "ids, values", "Sync write")]
    expected = {}
    for verb, params, operation in forms:
        line = f"{operation} register *$name* (addr: $addr, type: {raw_type})"
        # A plain register's reads carry their signature alone.
        bare = verb in ("read", "sync_read") and not conversion
        expected[f"{verb}_{name}"] = (f"($self, {params})", None if bare else line)
        if conversion:
            expected[f"{verb}_raw_{name}"] = (
                f"($self, {params})", f"{operation} raw register *$name* (addr: $addr, type: {raw_type})"
            )

    for method_name, (signature, doc) in expected.items():
        method = getattr(Controller, method_name)
        assert (method.__text_signature__, method.__doc__) == (signature, doc), method_name

    every_form = {f"{verb}{raw}_{name}" for verb in ("read", "write", "sync_read", "sync_write")
                  for raw in ("", "_raw")}
    for method_name in every_form - expected.keys():
        assert not hasattr(Controller, method_name), method_name


# --- common methods ------------------------------------------------------------------------


@pytest.mark.parametrize(
    "method, wire_bytes",
    [("ping", "FF FF 01 02 01 FB"), ("reboot", "FF FF 01 02 08 F4")],
)
def test_ping_and_reboot_send_the_exact_instruction(rig, method, wire_bytes):
    bus, controller, servos = rig
    assert getattr(controller, method)(1) is True
    assert wire(bus) == [h(wire_bytes)]


def test_ping_of_a_silent_servo_returns_false(rig):
    bus, controller, servos = rig
    bus.script(1, Silent())
    assert controller.ping(1) is False
    assert controller.ping(7) is False
    assert controller.ping(1) is True


def test_factory_reset_clearing_everything_sends_the_bare_instruction(rig):
    bus, controller, servos = rig
    assert controller.factory_reset(1, False, False) is None
    assert wire(bus) == [h("FF FF 01 02 06 F6")]
    assert servos[1].factory_resets == [None]


@pytest.mark.parametrize(
    "args, kwargs",
    [((), {}), ((True, False), {}), ((False, True), {}), ((), {"conserve_id_only": False}),
     ((), {"conserve_id_and_baudrate": False})],
    ids=["defaults", "keep-id", "keep-id-and-baudrate", "kw-keep-id-and-baudrate", "kw-keep-id"],
)
def test_factory_reset_keeping_anything_is_not_supported_and_sends_nothing(rig, args, kwargs):
    bus, controller, servos = rig
    with pytest.raises(RuntimeError, match=r"^Operation not supported$"):
        controller.factory_reset(1, *args, **kwargs)
    assert_nothing_sent(bus)
    assert servos[1].factory_resets == []
    assert controller.ping(1) is True


def test_factory_reset_flags_must_be_bools(rig):
    bus, controller, servos = rig
    with pytest.raises(TypeError, match=r"^argument 'conserve_id_only': 'int' object is not an instance of 'bool'$"):
        controller.factory_reset(1, 0, 0)
    assert_nothing_sent(bus)


def test_raw_data_read_and_write_send_the_exact_instructions(rig):
    bus, controller, servos = rig
    servos[1].set(56, h("00 02"))
    assert controller.read_raw_data(1, 56, 2) == [0, 2]
    assert controller.write_raw_data(1, 40, [1]) is None
    assert controller.write_raw_data(1, 40, []) is None
    assert wire(bus, 3) == [h("FF FF 01 04 02 38 02 BE"), h("FF FF 01 04 03 28 01 CE"), h("FF FF 01 03 03 28 D0")]
    assert servos[1].get(40, 1) == b"\x01"


def test_raw_data_reaches_addresses_no_register_method_covers(rig):
    bus, controller, servos = rig
    servos[2].set(0, h("0A 0B 0C"))
    assert controller.read_raw_data(2, 0, 3) == [10, 11, 12]
    controller.write_raw_data(2, 28, [1, 2, 3, 4, 5, 6, 7, 8, 9])
    assert servos[2].get(28, 9) == bytes(range(1, 10))


def test_read_raw_data_returns_every_byte_the_reply_carries(rig):
    bus, controller, servos = rig
    bus.script(1, Params(h("01 02 03")))
    assert controller.read_raw_data(1, 56, 2) == [1, 2, 3]


def test_sync_raw_data_send_the_exact_instructions(rig):
    bus, controller, servos = rig
    servos[1].set(56, h("FF 03"))
    servos[2].set(56, h("00 02"))
    assert controller.sync_read_raw_data([1, 2], 56, 2) == [h("FF 03"), h("00 02")]
    assert controller.sync_write_raw_data([1, 2], 42, [[0, 2], b"\x00\x02"]) is None
    assert controller.sync_read_raw_data([], 56, 2) == []
    assert wire(bus, 3) == [
        h("FF FF FE 06 82 38 02 01 02 3C"),
        h("FF FF FE 0A 83 2A 02 01 00 02 02 00 02 41"),
        h("FF FF FE 04 82 38 02 41"),
    ]
    assert servos[1].get(42, 2) == servos[2].get(42, 2) == h("00 02")


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda c: c.sync_write_raw_data([1, 2], 42, [[0, 2], b"\x00\x02", [1, 1]]), ValueError,
         r"^ids and data differ in length: 2 ids, 3 data$"),
        (lambda c: c.sync_write_raw_data([1, 2], 42, [[0, 2], [1]]), ValueError, None),
        (lambda c: c.sync_write_raw_data([1], 42, ["ab"]), TypeError, r"^(?!argument)"),
        (lambda c: c.sync_write_raw_data([1], 42, [5]), TypeError, r"^'int' object is not an instance of 'Sequence'$"),
        (lambda c: c.write_raw_data(1, 40, (1,)), TypeError,
         r"^argument 'data': 'tuple' object is not an instance of 'list'$"),
        (lambda c: c.write_raw_data(1, 40, [256]), OverflowError, OUT_OF_RANGE),
        (lambda c: c.write_raw_data(256, 40, [1]), OverflowError, OUT_OF_RANGE),
    ],
    ids=["more-data-than-ids", "entries-of-different-lengths", "text-entry", "int-entry", "tuple-data",
         "byte-overflow", "id-overflow"],
)
def test_raw_data_argument_errors_send_nothing(rig, call, error, message):
    bus, controller, servos = rig
    with pytest.raises(error, match=message):
        call(controller)
    assert_nothing_sent(bus)
    assert controller.ping(1) is True


def test_sync_write_raw_data_of_no_ids_sends_nothing(rig):
    bus, controller, servos = rig
    assert controller.sync_write_raw_data([], 42, []) is None
    assert_nothing_sent(bus)


# --- the 253 parameter bytes of one instruction ---------------------------------------------


@pytest.mark.parametrize(
    "too_long, just_fits, length_byte",
    [
        (lambda c: c.write_raw_data(1, 0, [0x5A] * 253), lambda c: c.write_raw_data(1, 0, [0x5A] * 252), 0xFF),
        (lambda c: c.sync_read_raw_data([1] * 252, 5, 1), lambda c: c.sync_read_raw_data([1] * 251, 5, 1), 0xFF),
        (lambda c: c.sync_read_model([1] * 252), lambda c: c.sync_read_model([1] * 251), 0xFF),
        (lambda c: c.sync_write_max_temperature_limit([2] * 126, [70] * 126),
         lambda c: c.sync_write_max_temperature_limit([2] * 125, [70] * 125), 0xFE),
        (lambda c: c.sync_write_minimum_startup_force([2] * 84, [4660] * 84),
         lambda c: c.sync_write_minimum_startup_force([2] * 83, [4660] * 83), 0xFD),
        (lambda c: c.sync_write_max_torque_limit([2] * 84, [50.0] * 84),
         lambda c: c.sync_write_max_torque_limit([2] * 83, [50.0] * 83), 0xFD),
        (lambda c: c.sync_write_raw_data([1] * 126, 0, [[7]] * 126),
         lambda c: c.sync_write_raw_data([1] * 125, 0, [[7]] * 125), 0xFE),
    ],
    ids=["write-raw-data", "sync-read-raw-data", "sync-read-register", "sync-write-u8", "sync-write-u16",
         "sync-write-percent", "sync-write-raw-data"],
)
def test_an_instruction_fills_253_parameter_bytes_but_no_more(rig, too_long, just_fits, length_byte):
    bus, controller, servos = rig
    with pytest.raises(ValueError, match=TOO_LONG):
        too_long(controller)
    assert_nothing_sent(bus)

    just_fits(controller)
    (sent,) = wire(bus)
    assert sent[3] == length_byte and len(sent) == 4 + length_byte


# --- every register's bytes, unconverted ----------------------------------------------------


@pytest.mark.parametrize("name, addr, raw_type, writable, conversion", ALL)
def test_read_fetches_the_register_width_at_its_address(rig, name, addr, raw_type, writable, conversion):
    bus, controller, servos = rig
    servos[2].set(0, bytes((i * 37 + 0x91) & 0xFF for i in range(256)))

    result = getattr(controller, plain("read", name, conversion))(2)

    width = WIDTH[raw_type]
    assert type(result) is list
    assert result == [decode(raw_type, servos[2].get(addr, width))]
    assert wire(bus) == [packet(2, READ, bytes([addr, width]))]


@pytest.mark.parametrize("name, addr, raw_type, writable, conversion", ALL)
def test_sync_read_returns_one_value_per_id_in_the_order_given(rig, name, addr, raw_type, writable, conversion):
    bus, controller, servos = rig
    for servo_id, servo in servos.items():
        servo.set(0, bytes((i * 29 + servo_id * 71) & 0xFF for i in range(256)))

    ids = [3, 1, 2]
    result = getattr(controller, plain("sync_read", name, conversion))(ids)

    width = WIDTH[raw_type]
    assert result == [decode(raw_type, servos[i].get(addr, width)) for i in ids]
    assert len(set(result)) == 3
    assert wire(bus) == [packet(BROADCAST, SYNC_READ, bytes([addr, width]) + bytes(ids))]


@pytest.mark.parametrize("name, addr, raw_type, writable, conversion", WRITABLE)
def test_write_stores_the_value_at_the_register_address_only(rig, name, addr, raw_type, writable, conversion):
    bus, controller, servos = rig
    before = bytes([0x11]) * 256
    servos[2].set(0, before)

    value = SAMPLE[raw_type]
    assert getattr(controller, plain("write", name, conversion))(2, value) is None

    data = encode(raw_type, value)
    assert wire(bus) == [packet(2, WRITE, bytes([addr]) + data)]
    assert bytes(servos[2].memory) == before[:addr] + data + before[addr + len(data):]


@pytest.mark.parametrize("name, addr, raw_type, writable, conversion", WRITABLE)
def test_sync_write_stores_each_value_in_its_servo(rig, name, addr, raw_type, writable, conversion):
    bus, controller, servos = rig
    before = bytes([0x11]) * 256
    for servo in servos.values():
        servo.set(0, before)

    values = [SAMPLE[raw_type], OTHER_SAMPLE[raw_type]]
    assert getattr(controller, plain("sync_write", name, conversion))([3, 1], values) is None

    width = WIDTH[raw_type]
    entries = bytes([3]) + encode(raw_type, values[0]) + bytes([1]) + encode(raw_type, values[1])
    assert wire(bus) == [packet(BROADCAST, SYNC_WRITE, bytes([addr, width]) + entries)]
    assert servos[3].get(addr, width) == encode(raw_type, values[0])
    assert servos[1].get(addr, width) == encode(raw_type, values[1])
    assert bytes(servos[2].memory) == before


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


@pytest.mark.parametrize(
    "call, wire_bytes",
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
def test_plain_register_sends_the_exact_instruction(rig, call, wire_bytes):
    bus, controller, servos = rig
    call(controller)
    assert wire(bus) == [h(wire_bytes)]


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


@pytest.mark.parametrize("error", [0x01, 0x20, 0xFF])
def test_reply_error_bits_do_not_stop_reads_or_writes(rig, error):
    bus, controller, servos = rig
    servos[1].set(5, b"\x01")
    servos[1].error_byte = error
    assert controller.read_id(1) == [1]
    assert controller.sync_read_id([1]) == [1]
    assert controller.write_p_coefficient(1, 9) is None
    assert servos[1].get(21, 1) == b"\x09"


@pytest.mark.parametrize(
    "call, error, message",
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
def test_plain_register_argument_errors_send_nothing(rig, call, error, message):
    bus, controller, servos = rig
    with pytest.raises(error, match=message):
        call(controller)
    assert_nothing_sent(bus)


def test_write_to_the_broadcast_id_reaches_every_servo_but_times_out_waiting_for_a_reply(rig):
    bus, controller, servos = rig
    with pytest.raises(RuntimeError, match=r"^Operation timed out$"):
        controller.write_id(BROADCAST, 7)
    assert wire(bus) == [h("FF FF FE 04 03 05 07 EE")]
    assert [servo.get(5, 1) for servo in servos.values()] == [b"\x07"] * 3


@pytest.mark.parametrize(
    "method, addr, memory, reply, width, value",
    [
        ("read_id", 5, "09", "", 1, 9),
        ("read_id", 5, "09", "09 09", 1, 9),
        ("read_model", 3, "2C 01", "2C", 2, 300),
        ("read_minimum_startup_force", 24, "12 34", "12 34 00", 2, 4660),
        ("read_max_torque_limit", 16, "03 E8", "03", 2, 100.0),
        ("read_raw_min_angle_limit", 9, "01 FF", "", 2, -255),
    ],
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


@pytest.mark.parametrize(
    "fault, message",
    [(Silent(), "Operation timed out"), (BadChecksum(), "Checksum error"), (WrongId(3), "Parsing error")],
    ids=["silent", "bad-checksum", "wrong-id"],
)
def test_sync_read_fails_as_a_whole_on_a_bad_reply_and_the_controller_stays_usable(rig, fault, message):
    bus, controller, servos = rig
    for servo_id, servo in servos.items():
        servo.set(5, bytes([servo_id]))
    bus.script(2, fault)
    with pytest.raises(RuntimeError) as raised:
        controller.sync_read_id([1, 2])
    assert str(raised.value) == message
    assert controller.sync_read_id([1, 2, 3]) == [1, 2, 3]


def test_sync_read_stops_at_a_reply_from_another_servo(rig):
    bus, controller, servos = rig
    servos[3].set(5, b"\x03")
    bus.script(2, WrongId(4))
    with pytest.raises(RuntimeError, match=r"^Parsing error$"):
        controller.sync_read_id([1, 2, 3])
    bus.wait_quiet()
    assert controller.read_id(3) == [3]


@pytest.mark.parametrize(
    "method, ids, values, message",
    [
        ("sync_write_max_temperature_limit", [1, 2], [70, 80, 90],
         r"^ids and values differ in length: 2 ids, 3 values$"),
        ("sync_write_id", [1, 2], [10], r"^ids and values differ in length: 2 ids, 1 values$"),
        ("sync_write_id", [], [5], None),
        ("sync_write_minimum_startup_force", [1], [], None),
        ("sync_write_max_torque_limit", [1, 2], [50.0], None),
        ("sync_write_min_angle_limit", [1], [0.0, 1.0], None),
        ("sync_write_raw_max_angle_limit", [1, 2], [0], None),
    ],
    ids=["more-values", "fewer-values", "no-ids", "no-values", "percent", "radians", "raw-radians"],
)
def test_sync_write_refuses_lists_of_different_lengths_and_sends_nothing(rig, method, ids, values, message):
    bus, controller, servos = rig
    with pytest.raises(ValueError, match=message):
        getattr(controller, method)(ids, values)
    assert_nothing_sent(bus)
    assert controller.ping(1) is True


@pytest.mark.parametrize(
    "method", ["sync_write_id", "sync_write_minimum_startup_force", "sync_write_max_torque_limit",
               "sync_write_min_angle_limit", "sync_write_raw_max_angle_limit"]
)
def test_sync_write_of_no_ids_and_no_values_sends_nothing(rig, method):
    bus, controller, servos = rig
    assert getattr(controller, method)([], []) is None
    assert_nothing_sent(bus)


@pytest.mark.parametrize(
    "ids, values, error, message",
    [
        ([1, 300], [5, 6], OverflowError, OUT_OF_RANGE),
        ([1, 300], (5, 6), TypeError, r"^argument 'values': 'tuple' object is not an instance of 'list'$"),
        ((1, 2), [5, 6], TypeError, r"^argument 'ids': 'tuple' object is not an instance of 'list'$"),
        # every element is taken before the lengths are compared
        ([1], [5, 300], OverflowError, OUT_OF_RANGE),
        ([1], [1.0], TypeError, r"^(?!argument)"),
    ],
    ids=["id-overflow", "tuple-values-first", "tuple-ids", "element-before-length", "float-element"],
)
def test_sync_write_argument_errors_send_nothing(rig, ids, values, error, message):
    bus, controller, servos = rig
    with pytest.raises(error, match=message):
        controller.sync_write_id(ids, values)
    assert_nothing_sent(bus)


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


@pytest.mark.parametrize(
    "call, wire_bytes",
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
def test_angle_limit_sends_the_exact_instruction(rig, call, wire_bytes):
    bus, controller, servos = rig
    call(controller)
    assert wire(bus) == [h(wire_bytes)]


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


@pytest.mark.parametrize(
    "call",
    [
        lambda c: c.write_minimum_startup_force(1, 65536),
        lambda c: c.write_minimum_startup_force(1, -1),
        lambda c: c.write_raw_minimum_startup_force(1, 65536),
        lambda c: c.sync_write_minimum_startup_force([1], [-1]),
    ],
    ids=["over", "negative", "raw-over", "sync-negative"],
)
def test_minimum_startup_force_out_of_u16_range_overflows_and_sends_nothing(rig, call):
    bus, controller, servos = rig
    with pytest.raises(OverflowError, match=OUT_OF_RANGE):
        call(controller)
    assert_nothing_sent(bus)


def test_minimum_startup_force_refuses_a_float(rig):
    bus, controller, servos = rig
    with pytest.raises(TypeError, match=r"^argument 'value': "):
        controller.write_minimum_startup_force(1, 1.0)
    assert_nothing_sent(bus)


# --- float arguments: finite numbers only ------------------------------------------------------------


@pytest.mark.parametrize("bad, text", [(math.nan, "nan"), (math.inf, "inf"), (-math.inf, "-inf")])
@pytest.mark.parametrize(
    "call",
    [
        lambda c, bad: c.write_min_angle_limit(1, bad),
        lambda c, bad: c.write_max_angle_limit(1, bad),
        lambda c, bad: c.write_max_torque_limit(1, bad),
        lambda c, bad: c.sync_write_min_angle_limit([1, 2], [0.0, bad]),
        lambda c, bad: c.sync_write_max_angle_limit([1], [bad]),
        lambda c, bad: c.sync_write_max_torque_limit([1, 2, 3], [bad, 50.0, 20.0]),
    ],
    ids=["min-limit", "max-limit", "torque", "sync-min-limit", "sync-max-limit", "sync-torque"],
)
def test_a_non_finite_value_is_refused_and_nothing_is_sent(rig, call, bad, text):
    bus, controller, servos = rig
    with pytest.raises(ValueError, match=rf"^expected a finite number, got {text}$"):
        call(controller, bad)
    assert_nothing_sent(bus)
    assert [servo.get(9, 9) for servo in servos.values()] == [bytes(9)] * 3
    controller.write_max_torque_limit(1, 50.0)
    assert controller.read_max_torque_limit(1) == [50.0]


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda c: c.write_min_angle_limit(1, "x"), TypeError, r"^argument 'value': "),
        (lambda c: c.write_max_torque_limit(1, None), TypeError, r"^argument 'value': "),
        (lambda c: c.sync_write_max_angle_limit([1], ["0.0"]), TypeError, r"^(?!argument)"),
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
def test_converted_register_argument_errors_send_nothing(rig, call, error, message):
    bus, controller, servos = rig
    with pytest.raises(error, match=message):
        call(controller)
    assert_nothing_sent(bus)
