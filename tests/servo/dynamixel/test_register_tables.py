"""The classes and methods of every Dynamixel controller, the register methods
driven by each model's control table: which methods a register has and their
docstrings, and that each form moves the register's bytes at its address and
width, on a fake bus of the model's protocol.

The model files hold what the tables cannot say: worked packets, conversions,
value limits and error paths.
"""

import pytest

import motorbus
from dynamixel_servos import BROADCAST
from fakebus import READ, SYNC_READ, SYNC_WRITE, WRITE, instruction_packet
from servo_helpers import WIDTH, assert_register_methods, decode, encode, full_docstring, raw_method, u16, wire

# name, address, raw type, writable, converted to radians (through a raw_ form)
AX = [
    ("model_number", 0, "u16", False, False),
    ("firmware_version", 2, "u8", False, False),
    ("id", 3, "u8", True, False),
    ("baudrate", 4, "u8", True, False),
    ("return_delay_time", 5, "u8", True, False),
    ("cw_angle_limit", 6, "u16", True, True),
    ("ccw_angle_limit", 8, "u16", True, True),
    ("temperature_limit", 11, "u8", True, False),
    ("min_voltage_limit", 12, "u8", True, False),
    ("max_voltage_limit", 13, "u8", True, False),
    ("max_torque", 14, "u16", True, False),
    ("status_return_level", 16, "u8", True, False),
    ("alarm_led", 17, "u8", True, False),
    ("shutdown", 18, "u8", True, False),
    ("torque_enable", 24, "u8", True, False),
    ("led", 25, "u8", True, False),
    ("cw_compliance_margin", 26, "u8", True, False),
    ("ccw_compliance_margin", 27, "u8", True, False),
    ("cw_compliance_slope", 28, "u8", True, False),
    ("ccw_compliance_slope", 29, "u8", True, False),
    ("goal_position", 30, "u16", True, True),
    ("moving_speed", 32, "u16", True, False),
    ("torque_limit", 34, "u16", True, False),
    ("present_position", 36, "u16", False, True),
    ("present_speed", 38, "u16", False, False),
    ("present_load", 40, "u16", False, False),
    ("present_voltage", 42, "u8", False, False),
    ("present_temperature", 43, "u8", False, False),
    ("registered", 44, "u8", False, False),
    ("moving", 46, "u8", False, False),
    ("lock", 47, "u8", True, False),
    ("punch", 48, "u16", True, False),
]

# The MX table differs from the AX one in ways a copied table would miss: signed
# positions, a signed multi-turn offset, PID gains where AX has compliance
# settings, and a register (goal_acceleration) far past the others.
MX = [
    ("model_number", 0, "u16", False, False),
    ("firmware_version", 2, "u8", False, False),
    ("id", 3, "u8", True, False),
    ("baudrate", 4, "u8", True, False),
    ("return_delay_time", 5, "u8", True, False),
    ("cw_angle_limit", 6, "i16", True, True),
    ("ccw_angle_limit", 8, "i16", True, True),
    ("temperature_limit", 11, "u8", True, False),
    ("min_voltage_limit", 12, "u8", True, False),
    ("max_voltage_limit", 13, "u8", True, False),
    ("max_torque", 14, "u16", True, False),
    ("status_return_level", 16, "u8", True, False),
    ("alarm_led", 17, "u8", True, False),
    ("shutdown", 18, "u8", True, False),
    ("multi_turn_offset", 20, "i16", True, False),
    ("resolution_divider", 22, "u8", True, False),
    ("torque_enable", 24, "u8", True, False),
    ("led", 25, "u8", True, False),
    ("d_gain", 26, "u8", True, False),
    ("i_gain", 27, "u8", True, False),
    ("p_gain", 28, "u8", True, False),
    ("goal_position", 30, "i16", True, True),
    ("moving_speed", 32, "u16", True, False),
    ("torque_limit", 34, "u16", True, False),
    ("present_position", 36, "i16", False, True),
    ("present_speed", 38, "u16", False, False),
    ("present_load", 40, "u16", False, False),
    ("present_voltage", 42, "u8", False, False),
    ("present_temperature", 43, "u8", False, False),
    ("registered", 44, "u8", False, False),
    ("moving", 46, "u8", False, False),
    ("lock", 47, "u8", True, False),
    ("punch", 48, "u16", True, False),
    ("realtime_tick", 50, "u16", False, False),
    ("goal_acceleration", 73, "u8", True, False),
]

# Every XL-320 register is a plain integer: positions are signed steps, not radians.
XL320 = [
    ("model_number", 0, "u16", False, False),
    ("firmware_version", 2, "u8", False, False),
    ("id", 3, "u8", True, False),
    ("baudrate", 4, "u8", True, False),
    ("return_delay_time", 5, "u8", True, False),
    ("cw_angle_limit", 6, "u16", True, False),
    ("ccw_angle_limit", 8, "u16", True, False),
    ("control_mode", 11, "u8", True, False),
    ("temperature_limit", 12, "u8", True, False),
    ("min_voltage_limit", 13, "u8", True, False),
    ("max_voltage_limit", 14, "u8", True, False),
    ("max_torque", 15, "u16", True, False),
    ("status_return_level", 17, "u8", True, False),
    ("shutdown", 18, "u8", True, False),
    ("torque_enable", 24, "u8", True, False),
    ("led", 25, "u8", True, False),
    ("d_gain", 27, "u8", True, False),
    ("i_gain", 28, "u8", True, False),
    ("p_gain", 29, "u8", True, False),
    ("goal_position", 30, "i16", True, False),
    ("moving_speed", 32, "u16", True, False),
    ("torque_limit", 35, "u16", True, False),
    ("present_position", 37, "i16", False, False),
    ("present_speed", 39, "u16", False, False),
    ("present_load", 41, "u16", False, False),
    ("present_voltage", 45, "u8", False, False),
    ("present_temperature", 46, "u8", False, False),
    ("registered", 47, "u8", False, False),
    ("moving", 49, "u8", False, False),
    ("hardware_error_status", 50, "u8", False, False),
    ("punch", 51, "u16", True, False),
]

# The configuration registers (addresses 0 to 63); test_xl330_control.py covers the rest.
XL330_CONFIGURATION = [
    ("model_number", 0, "u16", False, False),
    ("model_information", 2, "u32", False, False),
    ("firmware_version", 6, "u8", True, False),
    ("id", 7, "u8", True, False),
    ("baud_rate", 8, "u8", True, False),
    ("return_delay_time", 9, "u8", True, False),
    ("drive_mode", 10, "u8", True, False),
    ("operating_mode", 11, "u8", True, False),
    ("secondary_id", 12, "u8", True, False),
    ("protocol_type", 13, "u8", True, False),
    ("homing_offset", 20, "i32", True, False),
    ("moving_threshold", 24, "u32", True, False),
    ("temperature_limit", 31, "u8", True, False),
    ("max_voltage_limit", 32, "u16", True, False),
    ("min_voltage_limit", 34, "u16", True, False),
    ("pwm_limit", 36, "u16", True, False),
    ("current_limit", 38, "u16", True, False),
    ("torque_limit", 38, "u16", True, False),
    ("acceleration_limit", 40, "u32", True, False),
    ("velocity_limit", 44, "u32", True, False),
    ("moving_speed", 44, "u32", True, False),
    ("max_position_limit", 48, "i32", True, True),
    ("min_position_limit", 52, "i32", True, True),
    ("startup_configuration", 60, "u8", True, False),
    ("pwm_slope", 62, "u8", True, False),
    ("shutdown", 63, "u8", True, False),
]

# XL430 registers carry no unit conversion: positions, velocities and currents
# are unsigned on the wire and in Python alike. The baud rate register is spelt
# `buad_rate` on this model.
XL430 = [
    ("model_number", 0, "u16", False, False),
    ("model_information", 2, "u32", False, False),
    ("firmware_version", 6, "u8", False, False),
    ("id", 7, "u8", True, False),
    ("buad_rate", 8, "u8", True, False),
    ("return_delay_time", 9, "u8", True, False),
    ("drive_mode", 10, "u8", True, False),
    ("operating_mode", 11, "u8", True, False),
    ("secondary_id", 12, "u8", True, False),
    ("protocol_type", 13, "u8", True, False),
    ("homing_offset", 20, "i32", True, False),
    ("moving_threshold", 24, "u32", True, False),
    ("temperature_limit", 31, "u8", True, False),
    ("max_voltage_limit", 32, "u16", True, False),
    ("min_voltage_limit", 34, "u16", True, False),
    ("pwm_limit", 36, "u16", True, False),
    ("current_limit", 38, "u16", True, False),
    ("velocity_limit", 44, "u32", True, False),
    ("max_position_limit", 48, "u32", True, False),
    ("min_position_limit", 52, "u32", True, False),
    ("startup_configuration", 60, "u8", True, False),
    ("shutdown", 63, "u8", True, False),
    ("torque_enable", 64, "u8", True, False),
    ("led", 65, "u8", True, False),
    ("status_return_level", 68, "u8", True, False),
    ("registered_instruction", 69, "u8", False, False),
    ("hardware_error_status", 70, "u8", False, False),
    ("velocity_i_gain", 76, "u16", True, False),
    ("velocity_p_gain", 78, "u16", True, False),
    ("position_d_gain", 80, "u16", True, False),
    ("position_i_gain", 82, "u16", True, False),
    ("position_p_gain", 84, "u16", True, False),
    ("feedforward_2nd_gain", 88, "u16", True, False),
    ("feedforward_1st_gain", 90, "u16", True, False),
    ("bus_watchdog", 98, "u8", True, False),
    ("goal_pwm", 100, "u16", True, False),
    ("goal_current", 102, "u16", True, False),
    ("goal_velocity", 104, "u32", True, False),
    ("profile_acceleration", 108, "u32", True, False),
    ("profile_velocity", 112, "u32", True, False),
    ("goal_position", 116, "u32", True, False),
    ("realtime_tick", 120, "u16", False, False),
    ("moving", 122, "u8", False, False),
    ("moving_status", 123, "u8", False, False),
    ("present_pwm", 124, "u16", False, False),
    ("present_current", 126, "u16", False, False),
    ("present_velocity", 128, "u32", False, False),
    ("present_position", 132, "u32", False, False),
    ("velocity_trajectory", 136, "u32", False, False),
    ("position_trajectory", 140, "u32", False, False),
    ("present_input_voltage", 144, "u16", False, False),
    ("present_temperature", 146, "u8", False, False),
    ("backup_ready", 147, "u8", False, False),
    ("indirect_address_1", 168, "u16", True, False),
    ("indirect_address_2", 170, "u16", True, False),
    ("indirect_address_3", 172, "u16", True, False),
    ("indirect_address_4", 174, "u16", True, False),
    ("indirect_address_5", 176, "u16", True, False),
    ("indirect_address_6", 178, "u16", True, False),
    ("indirect_data_1", 224, "u8", True, False),
    ("indirect_data_2", 225, "u8", True, False),
    ("indirect_data_3", 226, "u8", True, False),
    ("indirect_data_4", 227, "u8", True, False),
    ("indirect_data_5", 228, "u8", True, False),
    ("indirect_data_6", 229, "u8", True, False),
]

# class, protocol, table, whether the table holds every register of the class
MODELS = [
    ("ax", motorbus.AxPyController, "v1", AX, True),
    ("mx", motorbus.MxPyController, "v1", MX, True),
    ("xl320", motorbus.Xl320PyController, "v2", XL320, True),
    ("xl330", motorbus.Xl330PyController, "v2", XL330_CONFIGURATION, False),
    ("xl430", motorbus.Xl430PyController, "v2", XL430, True),
]

CLASSES = [pytest.param(controller, id=model) for model, controller, *_ in MODELS]

# The methods every controller has besides its registers'.
COMMON_SIGNATURES = {
    "ping": "($self, id)",
    "reboot": "($self, id)",
    "factory_reset": "($self, id, conserve_id_only=True, conserve_id_and_baudrate=True)",
    "read_raw_data": "($self, id, addr, length)",
    "write_raw_data": "($self, id, addr, data)",
    "sync_read_raw_data": "($self, ids, addr, length)",
    "sync_write_raw_data": "($self, ids, addr, data)",
}

# A value per raw type whose bytes all differ, so a wrong width, sign or byte order shows.
SAMPLE = {"u8": 0xA7, "u16": 0xBEEF, "i16": -4660, "u32": 0xDEADBEEF, "i32": -123456789}
OTHER_SAMPLE = {"u8": 0x3C, "u16": 0x1234, "i16": 22136, "u32": 0x89ABCDEF, "i32": 987654321}


def rows(writable_only=False):
    return [
        pytest.param(controller, protocol, *register, id=f"{model}-{register[0]}")
        for model, controller, protocol, table, _ in MODELS
        for register in table
        if register[3] or not writable_only
    ]


READABLE = rows()
WRITABLE = rows(writable_only=True)
ROW = "Controller, protocol, name, addr, raw_type, writable, radians"


def address_and_width(protocol, addr, width):
    """The parameters that open a read or sync instruction."""
    return bytes([addr, width]) if protocol == "v1" else u16(addr) + u16(width)


def address(protocol, addr):
    """The parameters that open a write instruction."""
    return bytes([addr]) if protocol == "v1" else u16(addr)


# --- the class and its methods ---------------------------------------------------


@pytest.mark.parametrize("Controller", CLASSES)
def test_class_is_a_builtin_final_type_with_the_constructor_signature(Controller):
    assert Controller.__module__ == "builtins"
    assert Controller.__text_signature__ == "(serial_port, baudrate, timeout)"
    assert not Controller.__doc__
    assert full_docstring(Controller) == f"{Controller.__name__}(serial_port, baudrate, timeout)\n--\n\n"
    with pytest.raises(TypeError):
        type("Derived", (Controller,), {})


@pytest.mark.parametrize("Controller", CLASSES)
@pytest.mark.parametrize("method, signature", COMMON_SIGNATURES.items())
def test_common_method_carries_its_signature_and_nothing_else(Controller, method, signature):
    common = getattr(Controller, method)
    assert (common.__text_signature__, common.__doc__) == (signature, None)
    assert full_docstring(common) == f"{method}{signature}\n--\n\n"


@pytest.mark.parametrize(
    "Controller, table",
    [pytest.param(controller, table, id=model) for model, controller, _, table, complete in MODELS if complete],
)
def test_public_methods_are_the_register_forms_and_the_common_methods(Controller, table):
    expected = set(COMMON_SIGNATURES)
    for name, _, _, writable, radians in table:
        verbs = ["read", "sync_read"] + (["write", "sync_write"] if writable else [])
        expected |= {f"{verb}_{name}" for verb in verbs}
        if radians:
            expected |= {f"{verb}_raw_{name}" for verb in verbs}
    assert {name for name in dir(Controller) if not name.startswith("_")} == expected


def test_xl430_offers_the_register_methods_and_seven_common_methods():
    # 17 read-only registers with 2 methods, 48 writable ones with 4, plus the common methods
    public = {name for name in dir(motorbus.Xl430PyController) if not name.startswith("_")}
    assert len(public) == 17 * 2 + 48 * 4 + 7
    assert set(COMMON_SIGNATURES) <= public


@pytest.mark.parametrize(ROW, READABLE)
def test_register_has_exactly_its_methods_with_their_docstrings(Controller, protocol, name, addr, raw_type,
                                                                writable, radians):
    assert_register_methods(Controller, name, raw_type, writable, radians)


# --- each form moves the register's bytes ----------------------------------------


@pytest.mark.parametrize(ROW, READABLE)
def test_read_fetches_the_register_width_at_its_address(rig, protocol, name, addr, raw_type, writable, radians):
    bus, controller, servos = rig
    # Every byte differs from its neighbours, and the high bytes have their sign bit set.
    servos[2].set(0, bytes((i * 37 + 0x91) & 0xFF for i in range(256)))

    result = getattr(controller, raw_method("read", name, radians))(2)

    width = WIDTH[raw_type]
    assert type(result) is list
    assert result == [decode(raw_type, servos[2].get(addr, width))]
    assert type(result[0]) is int
    assert wire(bus) == [instruction_packet(protocol, 2, READ, address_and_width(protocol, addr, width))]


@pytest.mark.parametrize(ROW, WRITABLE)
def test_write_stores_the_value_at_the_register_address_only(rig, protocol, name, addr, raw_type, writable, radians):
    bus, controller, servos = rig
    before = bytes([0x11]) * 256
    servos[2].set(0, before)

    value = SAMPLE[raw_type]
    assert getattr(controller, raw_method("write", name, radians))(2, value) is None

    data = encode(raw_type, value)
    assert wire(bus) == [instruction_packet(protocol, 2, WRITE, address(protocol, addr) + data)]
    assert bytes(servos[2].memory) == before[:addr] + data + before[addr + len(data):]


@pytest.mark.parametrize(ROW, READABLE)
def test_sync_read_returns_one_value_per_id_in_the_order_given(rig, protocol, name, addr, raw_type, writable,
                                                              radians):
    bus, controller, servos = rig
    for servo_id, servo in servos.items():
        servo.set(0, bytes((i * 29 + servo_id * 71) & 0xFF for i in range(256)))

    ids = [3, 1, 2]
    result = getattr(controller, raw_method("sync_read", name, radians))(ids)

    width = WIDTH[raw_type]
    assert result == [decode(raw_type, servos[i].get(addr, width)) for i in ids]
    assert len(set(result)) == 3
    params = address_and_width(protocol, addr, width) + bytes(ids)
    assert wire(bus) == [instruction_packet(protocol, BROADCAST, SYNC_READ, params)]


@pytest.mark.parametrize(ROW, WRITABLE)
def test_sync_write_stores_each_value_in_its_servo(rig, protocol, name, addr, raw_type, writable, radians):
    bus, controller, servos = rig
    before = bytes([0x11]) * 256
    for servo in servos.values():
        servo.set(0, before)

    values = [SAMPLE[raw_type], OTHER_SAMPLE[raw_type]]
    assert getattr(controller, raw_method("sync_write", name, radians))([3, 1], values) is None

    width = WIDTH[raw_type]
    entries = bytes([3]) + encode(raw_type, values[0]) + bytes([1]) + encode(raw_type, values[1])
    params = address_and_width(protocol, addr, width) + entries
    assert wire(bus) == [instruction_packet(protocol, BROADCAST, SYNC_WRITE, params)]
    assert servos[3].get(addr, width) == encode(raw_type, values[0])
    assert servos[1].get(addr, width) == encode(raw_type, values[1])
    assert bytes(servos[2].memory) == before
