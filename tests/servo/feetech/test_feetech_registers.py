"""Every register of the four Feetech classes (Sm40BlPyController,
Sts3025BlPyController, Sts3215PyController and Scs0009PyController) on a fake
bus: its methods and their docstrings, and its bytes moved unconverted by the
plain form of a plain register or the `raw_` form of a converted one; and the
conversions both families share (flags, refusing a non-finite number).

The other conversions are tested beside each family's registers.
"""

import math

import pytest

from feetech_servos import (
    BROADCAST,
    FEETECH,
    SCS,
    STS_SM,
    OTHER_SAMPLE,
    SAMPLE,
    for_classes,
    packet,
    register_cases,
    registers,
)
from fakebus import READ, SYNC_READ, SYNC_WRITE, WRITE
from servo_helpers import WIDTH, assert_nothing_sent, assert_register_methods, decode, encode, raw_method, wire

COMMON_METHODS = {
    "ping": "($self, id)",
    "reboot": "($self, id)",
    "factory_reset": "($self, id, conserve_id_only=True, conserve_id_and_baudrate=True)",
    "read_raw_data": "($self, id, addr, length)",
    "write_raw_data": "($self, id, addr, data)",
    "sync_read_raw_data": "($self, ids, addr, length)",
    "sync_write_raw_data": "($self, ids, addr, data)",
}
REGISTER_PARAMETERS = "Controller, name, addr, raw_type, writable, conversion"


@pytest.mark.parametrize("Controller", FEETECH)
def test_register_methods_exist_for_exactly_the_control_table(Controller):
    names = set()
    for attribute in dir(Controller):
        for prefix in ("sync_read_raw_", "sync_write_raw_", "read_raw_", "write_raw_",
                       "sync_read_", "sync_write_", "read_", "write_"):
            if attribute.startswith(prefix):
                names.add(attribute[len(prefix):])
                break
    names -= {"data"}  # read_raw_data and friends
    # No firmware version on the STS3215; no offset, mode or acceleration on the SCS0009.
    assert names == {row[0] for row in registers(Controller)}
    public = {attribute for attribute in dir(Controller) if not attribute.startswith("_")}
    assert set(COMMON_METHODS) <= public


@pytest.mark.parametrize("Controller", FEETECH)
@pytest.mark.parametrize("method, signature", COMMON_METHODS.items())
def test_common_method_carries_its_signature_and_nothing_else(Controller, method, signature):
    assert getattr(Controller, method).__text_signature__ == signature
    assert getattr(Controller, method).__doc__ is None


@pytest.mark.parametrize(REGISTER_PARAMETERS, register_cases())
def test_register_has_exactly_its_methods_with_their_docstrings(Controller, name, addr, raw_type, writable,
                                                                  conversion):
    assert_register_methods(Controller, name, raw_type, writable, conversion)


@pytest.mark.parametrize(REGISTER_PARAMETERS, register_cases())
def test_read_fetches_the_register_width_at_its_address(rig, name, addr, raw_type, writable, conversion):
    bus, controller, servos = rig
    servos[2].set(0, bytes((i * 37 + 0x91) & 0xFF for i in range(256)))

    result = getattr(controller, raw_method("read", name, conversion))(2)

    width = WIDTH[raw_type]
    assert type(result) is list
    assert result == [decode(raw_type, servos[2].get(addr, width))]
    assert wire(bus) == [packet(2, READ, bytes([addr, width]))]


@pytest.mark.parametrize(REGISTER_PARAMETERS, register_cases())
def test_sync_read_returns_one_value_per_id_in_the_order_given(rig, name, addr, raw_type, writable, conversion):
    bus, controller, servos = rig
    for servo_id, servo in servos.items():
        servo.set(0, bytes((i * 29 + servo_id * 71) & 0xFF for i in range(256)))

    ids = [3, 1, 2]
    result = getattr(controller, raw_method("sync_read", name, conversion))(ids)

    width = WIDTH[raw_type]
    assert result == [decode(raw_type, servos[i].get(addr, width)) for i in ids]
    assert len(set(result)) == 3
    assert wire(bus) == [packet(BROADCAST, SYNC_READ, bytes([addr, width]) + bytes(ids))]


@pytest.mark.parametrize(REGISTER_PARAMETERS, register_cases(writable_only=True))
def test_write_stores_the_value_at_the_register_address_only(rig, name, addr, raw_type, writable, conversion):
    bus, controller, servos = rig
    before = bytes([0x11]) * 256
    servos[2].set(0, before)

    value = SAMPLE[raw_type]
    assert getattr(controller, raw_method("write", name, conversion))(2, value) is None

    data = encode(raw_type, value)
    assert wire(bus) == [packet(2, WRITE, bytes([addr]) + data)]
    assert bytes(servos[2].memory) == before[:addr] + data + before[addr + len(data):]


@pytest.mark.parametrize(REGISTER_PARAMETERS, register_cases(writable_only=True))
def test_sync_write_stores_each_value_in_its_servo(rig, name, addr, raw_type, writable, conversion):
    bus, controller, servos = rig
    before = bytes([0x11]) * 256
    for servo in servos.values():
        servo.set(0, before)

    values = [SAMPLE[raw_type], OTHER_SAMPLE[raw_type]]
    assert getattr(controller, raw_method("sync_write", name, conversion))([3, 1], values) is None

    width = WIDTH[raw_type]
    entries = bytes([3]) + encode(raw_type, values[0]) + bytes([1]) + encode(raw_type, values[1])
    assert wire(bus) == [packet(BROADCAST, SYNC_WRITE, bytes([addr, width]) + entries)]
    assert servos[3].get(addr, width) == encode(raw_type, values[0])
    assert servos[1].get(addr, width) == encode(raw_type, values[1])
    assert bytes(servos[2].memory) == before


# --- conversions more than one family shares -----------------------------------------------


@pytest.mark.parametrize(
    "Controller, name, addr",
    for_classes(STS_SM[:1], [
        pytest.param("torque_enable", 40, id="torque_enable"),
        pytest.param("lock", 55, id="lock"),
        pytest.param("moving", 66, id="moving"),
    ]) + for_classes(SCS, [pytest.param("lock", 48, id="lock"), pytest.param("moving", 66, id="moving")]),
)
@pytest.mark.parametrize("byte, value", [(0x00, False), (0x01, True), (0x02, True), (0xFF, True)])
def test_flag_reads_any_nonzero_byte_as_true(rig, name, addr, byte, value):
    bus, controller, servos = rig
    servos[1].set(addr, bytes([byte]))
    servos[2].set(addr, bytes([byte ^ 0x01]))

    result = getattr(controller, f"read_{name}")(1)
    assert result == [value] and type(result[0]) is bool
    assert getattr(controller, f"read_raw_{name}")(1) == [byte]
    assert getattr(controller, f"sync_read_{name}")([2, 1]) == [bool(byte ^ 0x01), value]
    assert getattr(controller, f"sync_read_raw_{name}")([2, 1]) == [byte ^ 0x01, byte]


@pytest.mark.parametrize("bad, text", [(math.nan, "nan"), (math.inf, "inf"), (-math.inf, "-inf")])
@pytest.mark.parametrize(
    "Controller, call",
    for_classes(FEETECH, [
        pytest.param(lambda c, bad: c.write_goal_position(1, bad), id="position"),
        pytest.param(lambda c, bad: c.sync_write_goal_position([1, 2], [0.0, bad]), id="sync-position"),
        pytest.param(lambda c, bad: c.sync_write_goal_position([1, 2, 3], [0.0, 1.0, bad]), id="sync-position-last"),
        pytest.param(lambda c, bad: c.write_goal_speed(1, bad), id="speed"),
        pytest.param(lambda c, bad: c.sync_write_goal_speed([1, 2], [1.0, bad]), id="sync-speed"),
        pytest.param(lambda c, bad: c.sync_write_goal_speed([1, 2], [bad, 1.0]), id="sync-speed-first"),
    ]) + for_classes(STS_SM, [
        # refused ahead of a range error earlier in the list
        pytest.param(lambda c, bad: c.sync_write_goal_speed([1, 2], [100.0, bad]), id="sync-speed-after-out-of-range"),
    ]) + for_classes(SCS, [
        pytest.param(lambda c, bad: c.write_min_angle_limit(1, bad), id="min-limit"),
        pytest.param(lambda c, bad: c.write_max_angle_limit(1, bad), id="max-limit"),
        pytest.param(lambda c, bad: c.write_max_torque_limit(1, bad), id="torque"),
        pytest.param(lambda c, bad: c.sync_write_min_angle_limit([1, 2], [0.0, bad]), id="sync-min-limit"),
        pytest.param(lambda c, bad: c.sync_write_max_angle_limit([1], [bad]), id="sync-max-limit"),
        pytest.param(lambda c, bad: c.sync_write_max_torque_limit([1, 2, 3], [bad, 50.0, 20.0]), id="sync-torque"),
    ]),
)
def test_a_non_finite_value_is_refused_and_nothing_is_sent(rig, call, bad, text):
    bus, controller, servos = rig
    with pytest.raises(ValueError, match=rf"^expected a finite number, got {text}$"):
        call(controller, bad)
    assert_nothing_sent(bus)
    assert [bytes(servo.memory) for servo in servos.values()] == [bytes(len(servos[1].memory))] * 3
    controller.write_goal_position(1, 0.0)
    assert controller.read_goal_position(1) == [0.0]
