"""Tarvix3dFocPyController (Tarvix 3d FOC board, Protocol 1.0) on a fake bus:
what only this class has, its hand-worked packets, its overlapping registers
and its top/middle/bottom disk triples taken from any object's attributes.
What it shares with Tarvix2dFocPyController is checked in
test_tarvix_foc_common.py.
"""

import math
import sys

import pytest

from fakebus import REPLY_TIMEOUT, Raw
from foc_servos import FOC_3D, conversion_error, f32, h, ns
from servo_helpers import assert_nothing_sent, wire

Controller = FOC_3D.cls


@pytest.fixture
def foc():
    return FOC_3D


# --- packets worked out by hand -------------------------------------------------------


@pytest.mark.parametrize(
    "call, replies, packet, expected",
    [
        (lambda c: c.read_voltage_limit(1), [(1, "FF FF 01 06 00 00 00 80 3F 39")], "FF FF 01 04 02 0A 04 EA", [1.0]),
        (lambda c: c.read_model_number(1), [(1, "FF FF 01 04 00 34 12 B4")], "FF FF 01 04 02 00 02 F6", [4660]),
        (lambda c: c.read_id(1), [(1, "FF FF 01 03 00 FF FC")], "FF FF 01 04 02 07 01 F0", [255]),
        (lambda c: c.read_top_current_phase_a(1), [], "FF FF 01 04 02 2F 04 C5", [0.0]),
        (lambda c: c.read_goal_position(1), [(1, "FF FF 01 0E 00 00 00 80 3F 00 00 80 BF 00 00 00 3F B3")],
         "FF FF 01 04 02 3B 0C B1", [{"top": 1.0, "middle": -1.0, "bottom": 0.5}]),
        (lambda c: c.sync_read_voltage_limit([1, 2]),
         [(1, "FF FF 01 06 00 00 00 40 41 77"), (2, "FF FF 02 06 00 00 00 C0 BF 78")],
         "FF FF FE 06 82 0A 04 01 02 68", [12.0, -1.5]),
        (lambda c: c.sync_read_id([]), [], "FF FF FE 04 82 07 01 73", []),
        (lambda c: c.sync_read_model_number([5]), [(5, "FF FF 05 04 00 34 12 B0")],
         "FF FF FE 05 82 00 02 05 73", [4660]),
        (lambda c: c.sync_read_goal_position([1, 2]),
         [(1, "FF FF 01 0E 00 00 00 80 3F 00 00 80 BF 00 00 00 3F B3"),
          (2, "FF FF 02 0E 00 00 00 00 00 00 00 80 3E 00 00 00 C0 71")],
         "FF FF FE 06 82 3B 0C 01 02 2F",
         [{"top": 1.0, "middle": -1.0, "bottom": 0.5}, {"top": 0.0, "middle": 0.25, "bottom": -2.0}]),
        (lambda c: c.write_torque_enable(1, 1), [], "FF FF 01 04 03 3A 01 BC", None),
        (lambda c: c.write_voltage_limit(1, 1.0), [], "FF FF 01 07 03 0A 00 00 80 3F 2B", None),
        (lambda c: c.write_voltage_limit(1, 1), [], "FF FF 01 07 03 0A 00 00 80 3F 2B", None),
        (lambda c: c.write_goal_position(1, ns(top=1.0, middle=-1.0, bottom=0.5)), [],
         "FF FF 01 0F 03 3B 00 00 80 3F 00 00 80 BF 00 00 00 3F 74", None),
        (lambda c: c.write_goal_position(1, ns(top=1, middle=2.5, bottom=-3)), [],
         "FF FF 01 0F 03 3B 00 00 80 3F 00 00 20 40 00 00 40 C0 92", None),
        # Non-finite and overflowing fields are sent as they are.
        (lambda c: c.write_goal_position(1, ns(top=1, middle=1e39, bottom=math.nan)), [],
         "FF FF 01 0F 03 3B 00 00 80 3F 00 00 80 7F 00 00 C0 7F B4", None),
        (lambda c: c.sync_write_torque_enable([1, 2], [1, 0]), [], "FF FF FE 08 83 3A 01 01 01 02 00 37", None),
        (lambda c: c.sync_write_voltage_limit([3], [12.0]), [], "FF FF FE 09 83 0A 04 03 00 00 40 41 E3", None),
        (lambda c: c.sync_write_voltage_limit([3, 4], [12.0, -1.5]), [],
         "FF FF FE 0E 83 0A 04 03 00 00 40 41 04 00 00 C0 BF 5B", None),
        (lambda c: c.sync_write_id([5, 5], [1, 2]), [], "FF FF FE 08 83 07 01 05 01 05 02 61", None),
        (lambda c: c.sync_write_goal_position([3, 4], [ns(top=1.0, middle=-1.0, bottom=0.5),
                                                        ns(top=0.0, middle=0.25, bottom=-2.0)]), [],
         "FF FF FE 1E 83 3B 0C 03 00 00 80 3F 00 00 80 BF 00 00 00 3F 04 00 00 00 00 00 00 80 3E 00 00 00 C0 57",
         None),
    ],
    ids=["read-voltage-limit", "read-model-number", "read-id", "read-top-current-phase-a", "read-goal-position",
         "sync-read-voltage-limit", "sync-read-no-ids", "sync-read-model-number", "sync-read-goal-position",
         "write-torque-enable", "write-voltage-limit", "write-int-as-float", "write-goal-position",
         "write-goal-position-ints", "write-goal-position-non-finite", "sync-write-torque-enable",
         "sync-write-voltage-limit", "sync-write-voltage-limit-two", "sync-write-repeated-id",
         "sync-write-goal-position"],
)
def test_call_sends_the_exact_instruction_and_decodes_the_exact_reply(bus_v1, call, replies, packet, expected):
    for servo_id in (1, 2, 3, 4, 5):
        bus_v1.add_servo(servo_id)
    controller = Controller(bus_v1.path, 1_000_000, REPLY_TIMEOUT)
    for servo_id, reply in replies:
        bus_v1.script(servo_id, Raw(h(reply)))

    assert call(controller) == expected
    assert wire(bus_v1) == [h(packet)]


# --- registers that overlap ------------------------------------------------------------


@pytest.mark.parametrize("triple, addr", [("goal_position", 59), ("present_position", 71)])
def test_disk_register_holds_its_three_part_registers(rig, triple, addr):
    bus, controller, servos = rig
    getattr(controller, f"write_{triple}")(1, ns(top=1.0, middle=-1.0, bottom=0.5))
    assert [getattr(controller, f"read_{part}_{triple}")(1) for part in ("top", "middle", "bottom")] == [
        [1.0], [-1.0], [0.5]]

    for part, value in zip(("top", "middle", "bottom"), (0.25, 2.0, -3.0)):
        getattr(controller, f"write_{part}_{triple}")(2, value)
    assert getattr(controller, f"read_{triple}")(2) == [{"top": 0.25, "middle": 2.0, "bottom": -3.0}]


def test_pid_register_holds_its_three_gain_registers(rig):
    bus, controller, servos = rig
    servos[1].set(38, h("00 00 80 3F 00 00 00 40 00 00 40 40"))
    assert controller.read_angle_i_gain(1) == [2.0]

    (pid,) = controller.read_angle_pid(1)
    controller.write_velocity_pid(2, pid)
    assert [controller.read_velocity_p_gain(2), controller.read_velocity_i_gain(2),
            controller.read_velocity_d_gain(2)] == [[1.0], [2.0], [3.0]]


def test_current_registers_read_the_bytes_they_straddle(rig):
    bus, controller, servos = rig
    servos[1].set(46, h("AA 00 00 80 3F 00 00 40 40 00 00 A0 40"))
    # 47 is the tail of angle_d_gain and the head of angle_velocity_limit.
    assert controller.read_top_current_phase_a(1) == [f32(h("00 00 80 3F"))]
    assert controller.read_top_current_phase_b(1) == [f32(h("00 00 40 40"))]
    assert controller.read_top_dc_current(1) == [f32(h("00 00 A0 40"))]


# --- disk values: fields taken from attributes ----------------------------------------------


class Recorder:
    """Answers attribute lookups from `fields`, recording the names asked for."""

    def __init__(self, **fields):
        self.__dict__["_fields"] = fields
        self.__dict__["asked"] = []

    def __getattr__(self, name):
        self.asked.append(name)
        try:
            return self._fields[name]
        except KeyError:
            raise AttributeError(name) from None


class WithProperties:
    @property
    def top(self):
        return 1.0

    @property
    def middle(self):
        return -1.0

    bottom = 0.5  # a class attribute counts too


@pytest.mark.parametrize(
    "value",
    [
        ns(top=1.0, middle=-1.0, bottom=0.5),
        Recorder(top=1.0, middle=-1.0, bottom=0.5),
        WithProperties(),
        ns(top=True, middle=-1, bottom=0.5, extra="ignored"),
    ],
    ids=["namespace", "getattr", "properties-and-class-attribute", "ints-and-extra-attributes"],
)
def test_disk_write_takes_the_three_fields_from_any_object_with_those_attributes(rig, value):
    bus, controller, servos = rig
    controller.write_goal_position(1, value)
    assert wire(bus) == [h("FF FF 01 0F 03 3B 00 00 80 3F 00 00 80 BF 00 00 00 3F 74")]


def test_disk_read_written_back_through_a_namespace_sends_the_same_bytes(rig):
    bus, controller, servos = rig
    image = h("C3 F5 48 C0 00 00 00 80 00 00 80 FF")
    servos[1].set(71, image)

    (value,) = controller.read_present_position(1)
    controller.write_goal_position(2, ns(**value))

    assert servos[2].get(59, 12) == image
    with pytest.raises(AttributeError, match="top"):
        controller.write_goal_position(2, value)


def test_disk_write_looks_the_fields_up_by_the_same_interned_names_every_time(rig):
    bus, controller, servos = rig
    first, second = Recorder(top=1.0, middle=2.0, bottom=3.0), Recorder(top=1.0, middle=2.0, bottom=3.0)
    controller.write_goal_position(1, first)
    controller.sync_write_present_position([1], [second])
    wire(bus, 2)

    assert first.asked == second.asked == ["top", "middle", "bottom"]
    assert all(a is b and sys.intern(a) is a for a, b in zip(first.asked, second.asked))


@pytest.mark.parametrize(
    "fields, failing",
    [
        ({"top": "a", "middle": "b", "bottom": 0.0}, "top"),
        ({"top": 1.0, "middle": 10**400, "bottom": 0.0}, "middle"),
        ({"top": 1.0, "middle": 2.0, "bottom": None}, "bottom"),
        ({"top": [1.0], "middle": 2.0}, "top"),
    ],
    ids=["top-str", "middle-huge-int", "bottom-none", "top-list-no-bottom"],
)
def test_disk_write_names_the_first_field_that_does_not_convert_and_chains_its_error(rig, fields, failing):
    bus, controller, servos = rig
    value = Recorder(**fields)
    expected_cause = conversion_error(fields[failing])

    with pytest.raises(TypeError) as raised:
        controller.write_goal_position(1, value)
    assert str(raised.value) == f"argument 'value': failed to extract field DiskValue.{failing}"
    cause = raised.value.__cause__
    assert (type(cause), str(cause)) == (type(expected_cause), str(expected_cause))
    # Fields are taken in order and the first failure ends the extraction.
    order = ["top", "middle", "bottom"]
    assert value.asked == order[: order.index(failing) + 1]

    with pytest.raises(TypeError) as raised:
        controller.sync_write_goal_position([1, 2], [ns(top=0.0, middle=0.0, bottom=0.0), Recorder(**fields)])
    assert str(raised.value) == f"failed to extract field DiskValue.{failing}"
    assert type(raised.value.__cause__) is type(expected_cause)
    assert_nothing_sent(bus)


@pytest.mark.parametrize(
    "value, missing",
    [
        (Recorder(middle="b"), "top"),
        (Recorder(top=1.0, middle=2.0), "bottom"),
        ({"top": 1.0, "middle": 2.0, "bottom": 3.0}, "top"),
        (None, "top"),
        ((1.0, 2.0, 3.0), "top"),
    ],
    ids=["no-top", "no-bottom", "dict", "none", "tuple"],
)
def test_disk_write_lets_a_missing_attribute_through_unprefixed_and_sends_nothing(rig, value, missing):
    bus, controller, servos = rig
    with pytest.raises(AttributeError, match=missing) as raised:
        controller.write_present_position(1, value)
    assert not str(raised.value).startswith("argument")

    with pytest.raises(AttributeError, match=missing):
        controller.sync_write_present_position([1, 2], [ns(top=0.0, middle=0.0, bottom=0.0), value])
    assert_nothing_sent(bus)
    if isinstance(value, Recorder):
        assert value.asked[-1] == missing


class Raising:
    """An object whose `middle` lookup raises the given error."""

    top = 1.0
    bottom = 0.0

    def __init__(self, error):
        self._error = error

    @property
    def middle(self):
        raise self._error


def test_disk_write_prefixes_a_type_error_raised_by_an_attribute_lookup(rig):
    bus, controller, servos = rig
    with pytest.raises(TypeError, match=r"^argument 'value': middle is broken$"):
        controller.write_goal_position(1, Raising(TypeError("middle is broken")))
    assert_nothing_sent(bus)


def test_disk_write_passes_other_lookup_errors_through_unchanged(rig):
    bus, controller, servos = rig
    error = ValueError("middle is broken")
    with pytest.raises(ValueError) as raised:
        controller.write_goal_position(1, Raising(error))
    assert raised.value is error
    assert_nothing_sent(bus)


def test_disk_sync_write_reports_the_first_bad_value_in_list_order(rig):
    bus, controller, servos = rig
    values = [ns(top=0.0, middle=0.0, bottom=0.0), ns(top=0.0, middle="x", bottom=0.0), Recorder()]
    with pytest.raises(TypeError, match=r"^failed to extract field DiskValue\.middle$"):
        controller.sync_write_goal_position([1, 2, 3], values)
    assert_nothing_sent(bus)
