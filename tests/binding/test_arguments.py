"""How Xl330PyController binds its arguments: parsing, conversions, and the
exact TypeError / OverflowError / ValueError texts a caller sees."""

import gc
import inspect
import itertools
import math
import operator
import os

import pytest

import motorbus
from fakebus import PING, READ, instruction_packet

Controller = motorbus.Xl330PyController

OUT_OF_RANGE = "out of range integral type conversion attempted"
TOO_LARGE_FOR_LONG = "Python int too large to convert to C long"
NEGATIVE_TO_UNSIGNED = "can't convert negative int to unsigned"


def interpreter_text(call):
    """The message the interpreter itself gives for a failing conversion."""
    try:
        call()
    except Exception as exc:  # noqa: BLE001 - any error: we only want its text
        return str(exc)
    raise AssertionError("conversion unexpectedly succeeded")


# The interpreter's own texts, taken from the interpreter rather than spelled out.
NOT_AN_INTEGER_STR = interpreter_text(lambda: operator.index("2"))
TOO_BIG_FOR_U64 = interpreter_text(lambda: (2**64).to_bytes(8, "little"))


class Index:
    """Not an int, but usable as one."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value

    def __repr__(self):
        return f"Index({self.value})"


class RaisingIndex:
    def __init__(self, exc):
        self.exc = exc

    def __index__(self):
        raise self.exc


class SubTypeError(TypeError):
    pass


class IdList(list):
    pass


@pytest.fixture
def bus(bus_v2):
    servo = bus_v2.add_servo(1)
    servo.set(7, bytes([1]))  # the id register holds the servo's own id
    return bus_v2


@pytest.fixture
def ctl(bus):
    return Controller(bus.path, 1_000_000, 0.5)


def assert_nothing_sent(bus, ctl):
    """A ping after the failed call must be the first packet the bus ever saw."""
    assert ctl.ping(1) is True
    assert bus.packets == [instruction_packet("v2", 1, PING)]


def raised(call):
    with pytest.raises(BaseException) as info:
        call()
    return info.value


def fds_open_on(path):
    count = 0
    for name in os.listdir("/proc/self/fd"):
        try:
            if os.readlink(f"/proc/self/fd/{name}") == path:
                count += 1
        except OSError:
            pass
    return count


# --- argument parsing ---------------------------------------------------------


@pytest.mark.parametrize(
    "method, args, kwargs, message",
    [
        ("ping", (1, 2), {},
         "Xl330PyController.ping() takes 1 positional arguments but 2 were given"),
        ("read_raw_data", (1, 2, 3, 4), {},
         "Xl330PyController.read_raw_data() takes 3 positional arguments but 4 were given"),
        ("factory_reset", (1, True, True, True), {},
         "Xl330PyController.factory_reset() takes from 1 to 3 positional arguments but 4 were given"),
        ("ping", (1,), {"foo": 2},
         "Xl330PyController.ping() got an unexpected keyword argument 'foo'"),
        ("ping", (), {"ID": 1},
         "Xl330PyController.ping() got an unexpected keyword argument 'ID'"),
        ("ping", (1,), {"self": 1},
         "Xl330PyController.ping() got an unexpected keyword argument 'self'"),
        ("read_raw_data", (), {"id": 1, "addr": 2, "length": 3, "foo": 4},
         "Xl330PyController.read_raw_data() got an unexpected keyword argument 'foo'"),
        ("ping", (1,), {"id": 2},
         "Xl330PyController.ping() got multiple values for argument 'id'"),
        ("read_raw_data", (1, 2, 3), {"addr": 2},
         "Xl330PyController.read_raw_data() got multiple values for argument 'addr'"),
        ("read_id", (), {},
         "Xl330PyController.read_id() missing 1 required positional argument: 'id'"),
        ("factory_reset", (), {},
         "Xl330PyController.factory_reset() missing 1 required positional argument: 'id'"),
        ("read_raw_data", (1,), {},
         "Xl330PyController.read_raw_data() missing 2 required positional arguments: 'addr' and 'length'"),
        ("read_raw_data", (1,), {"length": 3},
         "Xl330PyController.read_raw_data() missing 1 required positional argument: 'addr'"),
        ("write_raw_data", (), {},
         "Xl330PyController.write_raw_data() missing 3 required positional arguments: 'id', 'addr', and 'data'"),
    ],
)
def test_parse_errors_name_the_method_and_send_nothing(bus, ctl, method, args, kwargs, message):
    exc = raised(lambda: getattr(ctl, method)(*args, **kwargs))
    assert type(exc) is TypeError
    assert str(exc) == message
    assert_nothing_sent(bus, ctl)


@pytest.mark.parametrize(
    "method, args, kwargs, message",
    [
        # Too many positional arguments is found before any keyword is looked at.
        ("ping", (1, 2), {"foo": 3}, "takes 1 positional arguments but 2 were given"),
        # Keywords are checked in the order given, and before missing parameters.
        ("read_raw_data", (1, 2, 3), {"addr": 2, "foo": 1}, "got multiple values for argument 'addr'"),
        ("read_raw_data", (1, 2, 3), {"foo": 1, "addr": 2}, "got an unexpected keyword argument 'foo'"),
        ("read_raw_data", (1,), {"foo": 1}, "got an unexpected keyword argument 'foo'"),
    ],
    ids=["positional-first", "multiple-then-unknown", "unknown-then-multiple", "unknown-before-missing"],
)
def test_parse_reports_the_first_problem(ctl, method, args, kwargs, message):
    exc = raised(lambda: getattr(ctl, method)(*args, **kwargs))
    assert type(exc) is TypeError
    assert str(exc) == f"Xl330PyController.{method}() {message}"


@pytest.mark.parametrize(
    "method, args, kwargs",
    [
        ("read_id", (1,), {"id": 1}),
        ("read_raw_data", (1, 7, 1), {"length": 1, "id": 1, "addr": 7}),
        ("write_raw_data", (1, 40, [1, 2]), {"data": [1, 2], "addr": 40, "id": 1}),
        ("factory_reset", (1, False, True), {"conserve_id_and_baudrate": True, "id": 1, "conserve_id_only": False}),
        ("factory_reset", (1, True, True), {"id": 1}),  # the defaults are True
    ],
)
def test_keyword_call_sends_the_same_packet_as_positional_call(bus, ctl, method, args, kwargs):
    by_position = getattr(ctl, method)(*args)
    by_keyword = getattr(ctl, method)(**kwargs)
    assert by_keyword == by_position
    first, second = bus.wait_for_packets(2)
    assert first == second


class ReversedIdList(list):
    """A list subclass that walks its elements backwards."""

    def __iter__(self):
        return reversed(list.__iter__(self).__reduce__()[1][0])


@pytest.mark.parametrize(
    "call",
    [
        lambda ctl, ids: ctl.sync_read_id(ids),
        lambda ctl, ids: ctl.sync_write_id(ids, ReversedIdList([1, 2])),
        lambda ctl, ids: ctl.sync_write_raw_data(ids, 7, ReversedIdList([[1], [2]])),
    ],
    ids=["ids", "values", "data"],
)
def test_list_subclass_is_read_through_its_own_iteration(bus, ctl, call):
    bus.add_servo(2).set(7, bytes([2]))
    call(ctl, ReversedIdList([1, 2]))
    call(ctl, [2, 1])
    first, second = bus.wait_for_packets(2)
    assert first == second


# --- list parameters ----------------------------------------------------------


@pytest.mark.parametrize(
    "method, args, message",
    [
        ("sync_read_id", ((1,),), "argument 'ids': 'tuple' object is not an instance of 'list'"),
        ("sync_read_id", (None,), "argument 'ids': 'None' is not an instance of 'list'"),
        ("sync_read_id", (range(2),), "argument 'ids': 'range' object is not an instance of 'list'"),
        ("sync_write_id", ([1], (1,)), "argument 'values': 'tuple' object is not an instance of 'list'"),
        ("write_raw_data", (1, 40, b"\x01"), "argument 'data': 'bytes' object is not an instance of 'list'"),
        ("sync_write_raw_data", ([1], 40, None), "argument 'data': 'None' is not an instance of 'list'"),
    ],
)
def test_list_parameter_refuses_other_sequences_and_sends_nothing(bus, ctl, method, args, message):
    exc = raised(lambda: getattr(ctl, method)(*args))
    assert type(exc) is TypeError
    assert str(exc) == message
    assert exc.__cause__ is None
    assert_nothing_sent(bus, ctl)


def test_list_subclass_is_taken_as_a_list(bus, ctl):
    bus.add_servo(2).set(7, bytes([2]))
    assert ctl.sync_read_id(IdList([1, 2])) == [1, 2]
    assert ctl.sync_read_id([1, 2]) == [1, 2]
    first, second = bus.wait_for_packets(2)
    assert first == second


@pytest.mark.parametrize(
    "method, args, exc_type, message",
    [
        ("sync_read_id", ([256],), OverflowError, OUT_OF_RANGE),
        ("sync_read_id", ([1, -1],), OverflowError, OUT_OF_RANGE),
        ("sync_read_id", ([1, 2**40],), OverflowError, TOO_LARGE_FOR_LONG),
        ("sync_read_id", ([1, "2"],), TypeError, NOT_AN_INTEGER_STR),
        ("sync_write_id", ([1, 2], [1, 256]), OverflowError, OUT_OF_RANGE),
        ("write_raw_data", (1, 40, [1, 256]), OverflowError, OUT_OF_RANGE),
        ("write_raw_data", (1, 40, [1, "2"]), TypeError, NOT_AN_INTEGER_STR),
    ],
)
def test_bad_list_element_raises_without_argument_prefix_and_sends_nothing(bus, ctl, method, args, exc_type, message):
    exc = raised(lambda: getattr(ctl, method)(*args))
    assert type(exc) is exc_type
    assert str(exc) == message
    assert_nothing_sent(bus, ctl)


# --- integer parameters -------------------------------------------------------


@pytest.mark.parametrize(
    "method, args, message",
    [
        # 8-bit: the binding text while the value fits a signed 32-bit int...
        ("read_id", (300,), OUT_OF_RANGE),
        ("read_id", (256,), OUT_OF_RANGE),
        ("read_id", (-1,), OUT_OF_RANGE),
        ("read_id", (2**31 - 1,), OUT_OF_RANGE),
        ("read_id", (-(2**31),), OUT_OF_RANGE),
        # ...and the C long text beyond it.
        ("read_id", (2**31,), TOO_LARGE_FOR_LONG),
        ("read_id", (2**40,), TOO_LARGE_FOR_LONG),
        ("read_id", (-(2**31) - 1,), TOO_LARGE_FOR_LONG),
        ("read_raw_data", (1, 256, 1), OUT_OF_RANGE),
        ("read_raw_data", (1, 0, 256), OUT_OF_RANGE),
        ("read_id", (Index(256),), OUT_OF_RANGE),
        # 16-bit
        ("write_pwm_limit", (1, 2**16), OUT_OF_RANGE),
        ("write_pwm_limit", (1, -1), OUT_OF_RANGE),
        ("write_pwm_limit", (1, 2**40), TOO_LARGE_FOR_LONG),
        ("write_goal_current", (1, 2**15), OUT_OF_RANGE),
        ("write_goal_current", (1, -(2**15) - 1), OUT_OF_RANGE),
        # unsigned 32-bit
        ("write_velocity_limit", (1, 2**32), OUT_OF_RANGE),
        ("write_velocity_limit", (1, 2**64 - 1), OUT_OF_RANGE),
        ("write_velocity_limit", (1, -1), NEGATIVE_TO_UNSIGNED),
        ("write_velocity_limit", (1, 2**64), TOO_BIG_FOR_U64),
        # signed 32-bit
        ("write_homing_offset", (1, 2**31), TOO_LARGE_FOR_LONG),
        ("write_homing_offset", (1, -(2**31) - 1), TOO_LARGE_FOR_LONG),
    ],
)
def test_integer_out_of_range_raises_overflow_without_argument_prefix(bus, ctl, method, args, message):
    exc = raised(lambda: getattr(ctl, method)(*args))
    assert type(exc) is OverflowError
    assert str(exc) == message
    assert_nothing_sent(bus, ctl)


@pytest.mark.parametrize(
    "register, value",
    [
        ("pwm_limit", 0),
        ("pwm_limit", 2**16 - 1),
        ("goal_current", -(2**15)),
        ("goal_current", 2**15 - 1),
        ("velocity_limit", 2**32 - 1),
        ("homing_offset", -(2**31)),
        ("homing_offset", 2**31 - 1),
    ],
)
def test_integer_at_the_edge_of_its_type_is_written_exactly(ctl, register, value):
    getattr(ctl, f"write_{register}")(1, value)
    assert getattr(ctl, f"read_{register}")(1) == [value]


@pytest.mark.parametrize(
    "value",
    [1.0, "1", None, b"\x01"],
    ids=["float", "str", "None", "bytes"],
)
def test_non_integer_id_raises_the_interpreters_type_error_with_the_argument_prefix(bus, ctl, value):
    exc = raised(lambda: ctl.read_id(value))
    assert type(exc) is TypeError
    assert str(exc) == f"argument 'id': {interpreter_text(lambda: operator.index(value))}"
    assert exc.__cause__ is None
    assert_nothing_sent(bus, ctl)


def test_float_id_raises_type_error_naming_the_argument_and_the_float(ctl):
    exc = raised(lambda: ctl.read_id(1.0))
    assert type(exc) is TypeError
    assert str(exc) == "argument 'id': 'float' object cannot be interpreted as an integer"


@pytest.mark.parametrize("equivalent", [Index(1), True], ids=["__index__", "True"])
def test_integer_parameter_takes_index_objects_and_bools(bus, ctl, equivalent):
    assert ctl.read_id(equivalent) == ctl.read_id(1) == [1]
    first, second = bus.wait_for_packets(2)
    assert first == second == instruction_packet("v2", 1, READ, bytes([7, 0, 1, 0]))


@pytest.mark.parametrize(
    "error, expected_type, expected_text",
    [
        (TypeError("custom"), TypeError, "argument 'id': custom"),
        (SubTypeError("custom"), SubTypeError, "custom"),  # only exactly TypeError is prefixed
        (ZeroDivisionError("custom"), ZeroDivisionError, "custom"),
        (OverflowError("custom"), OverflowError, "custom"),
    ],
    ids=["TypeError", "TypeError-subclass", "other-error", "OverflowError"],
)
def test_error_raised_by_index_is_prefixed_only_when_exactly_type_error(bus, ctl, error, expected_type, expected_text):
    exc = raised(lambda: ctl.read_id(RaisingIndex(error)))
    assert type(exc) is expected_type
    assert str(exc) == expected_text
    if expected_text.startswith("argument "):
        assert exc.__cause__ is None  # the prefixed error carries over the original's own cause
    assert_nothing_sent(bus, ctl)


# --- bool parameters ----------------------------------------------------------


@pytest.mark.parametrize(
    "args, message",
    [
        ((1, 0), "argument 'conserve_id_only': 'int' object is not an instance of 'bool'"),
        ((1, 1), "argument 'conserve_id_only': 'int' object is not an instance of 'bool'"),
        ((1, None), "argument 'conserve_id_only': 'None' is not an instance of 'bool'"),
        ((1, True, 0), "argument 'conserve_id_and_baudrate': 'int' object is not an instance of 'bool'"),
        ((1, True, "no"), "argument 'conserve_id_and_baudrate': 'str' object is not an instance of 'bool'"),
    ],
)
def test_bool_parameter_takes_only_true_or_false(bus, ctl, args, message):
    exc = raised(lambda: ctl.factory_reset(*args))
    assert type(exc) is TypeError
    assert str(exc) == message
    assert_nothing_sent(bus, ctl)


def lookalike_numpy_bool(**namespace):
    """A type that calls itself numpy's boolean scalar without being it."""
    return type("bool_", (), {"__module__": "numpy", **namespace})


@pytest.mark.parametrize("flags", [(True, False), (False, True), (False, False)], ids=str)
def test_bool_parameter_takes_numpy_booleans_by_their_truth_value(bus, ctl, flags):
    numpy = pytest.importorskip("numpy")
    ctl.factory_reset(1, *(numpy.bool_(flag) for flag in flags))
    ctl.factory_reset(1, *flags)
    first, second = bus.wait_for_packets(2)
    assert first == second


def test_numpy_bool_lookalike_without_a_truth_value_is_refused(bus, ctl):
    fake = lookalike_numpy_bool()()
    exc = raised(lambda: ctl.factory_reset(1, fake))
    assert type(exc) is TypeError
    assert str(exc) == (
        "argument 'conserve_id_only': object of type '<class 'numpy.bool_'>' does not define a '__bool__' conversion"
    )
    assert_nothing_sent(bus, ctl)


def test_numpy_bool_lookalike_is_asked_its_truth_value(bus, ctl):
    class Refusal(Exception):
        pass

    def refuse(self):
        raise Refusal("no truth here")

    fake = lookalike_numpy_bool(__bool__=refuse)()
    with pytest.raises(Refusal):
        ctl.factory_reset(1, fake)
    assert_nothing_sent(bus, ctl)


# --- conversion order -----------------------------------------------------------


@pytest.mark.parametrize(
    "method, args, exc_type, message",
    [
        ("write_id", (300, "x"), OverflowError, OUT_OF_RANGE),
        ("write_id", ("x", 300), TypeError, "argument 'id': " + interpreter_text(lambda: operator.index("x"))),
        # Every parameter is type-checked before any list's contents are converted.
        ("sync_write_id", ([256], (1,)), TypeError, "argument 'values': 'tuple' object is not an instance of 'list'"),
        ("sync_read_raw_data", ([256], 1.0, 1), TypeError,
         "argument 'addr': " + interpreter_text(lambda: operator.index(1.0))),
        # Lists are converted in parameter order.
        ("sync_write_id", ([256], ["x"]), OverflowError, OUT_OF_RANGE),
        ("sync_write_id", (["x"], [256]), TypeError, interpreter_text(lambda: operator.index("x"))),
    ],
)
def test_first_bad_argument_in_parameter_order_is_reported(bus, ctl, method, args, exc_type, message):
    exc = raised(lambda: getattr(ctl, method)(*args))
    assert type(exc) is exc_type
    assert str(exc) == message
    assert_nothing_sent(bus, ctl)


# --- constructor --------------------------------------------------------------


@pytest.mark.parametrize(
    "args, kwargs, message",
    [
        ((), {}, "Xl330PyController.__new__() missing 3 required positional arguments: "
                 "'serial_port', 'baudrate', and 'timeout'"),
        ((None, 9600), {}, "Xl330PyController.__new__() missing 1 required positional argument: 'timeout'"),
        ((None, 9600, 0.1, 1), {}, "Xl330PyController.__new__() takes 3 positional arguments but 4 were given"),
        ((None, 9600, 0.1), {"foo": 1}, "Xl330PyController.__new__() got an unexpected keyword argument 'foo'"),
        ((None, 9600, 0.1), {"serial_port": None},
         "Xl330PyController.__new__() got multiple values for argument 'serial_port'"),
    ],
)
def test_constructor_parse_errors_name_new(bus, args, kwargs, message):
    args = tuple(bus.path if a is None else a for a in args)
    kwargs = {k: bus.path if v is None else v for k, v in kwargs.items()}
    exc = raised(lambda: Controller(*args, **kwargs))
    assert type(exc) is TypeError
    assert str(exc) == message


def test_constructor_takes_its_arguments_by_keyword_in_any_order(bus):
    values = {"serial_port": bus.path, "baudrate": 1_000_000, "timeout": 0.5}
    for order in itertools.permutations(values):
        ctl = Controller(**{name: values[name] for name in order})
        assert ctl.ping(1) is True
        del ctl
        gc.collect()


@pytest.mark.parametrize(
    "serial_port, exc_type, message",
    [
        (1, TypeError, "argument 'serial_port': 'int' object is not an instance of 'str'"),
        (None, TypeError, "argument 'serial_port': 'None' is not an instance of 'str'"),
        (b"/dev/ttyUSB0", TypeError, "argument 'serial_port': 'bytes' object is not an instance of 'str'"),
    ],
)
def test_serial_port_must_be_a_str(serial_port, exc_type, message):
    exc = raised(lambda: Controller(serial_port, 9600, 0.1))
    assert type(exc) is exc_type
    assert str(exc) == message


def test_serial_port_str_subclass_is_accepted(bus):
    class Path(str):
        pass

    assert Controller(Path(bus.path), 1_000_000, 0.5).ping(1) is True


@pytest.mark.parametrize(
    "suffix, exc_type",
    [("\ud800", UnicodeEncodeError), ("\0", ValueError)],
    ids=["lone-surrogate", "nul"],
)
def test_serial_port_that_cannot_be_a_path_opens_nothing(bus, suffix, exc_type):
    before = fds_open_on(bus.path)
    with pytest.raises(exc_type):
        Controller(bus.path + suffix, 9600, 0.1)
    assert fds_open_on(bus.path) == before


@pytest.mark.parametrize(
    "baudrate, message",
    [
        (-1, NEGATIVE_TO_UNSIGNED),
        (-(2**70), NEGATIVE_TO_UNSIGNED),
        (2**32, OUT_OF_RANGE),
        (2**64 - 1, OUT_OF_RANGE),
        (2**64, TOO_BIG_FOR_U64),
    ],
)
def test_baudrate_outside_u32_raises_overflow_error(bus, baudrate, message):
    exc = raised(lambda: Controller(bus.path, baudrate, 0.1))
    assert type(exc) is OverflowError
    assert str(exc) == message


@pytest.mark.parametrize("baudrate", [1.5, "9600", None])
def test_baudrate_of_wrong_type_raises_prefixed_type_error(bus, baudrate):
    exc = raised(lambda: Controller(bus.path, baudrate, 0.1))
    assert type(exc) is TypeError
    assert str(exc) == "argument 'baudrate': " + interpreter_text(lambda: operator.index(baudrate))


@pytest.mark.parametrize("baudrate", [True, Index(57600), 2**32 - 1], ids=["True", "__index__", "u32-max"])
def test_baudrate_accepts_any_integer_in_u32(bus, baudrate):
    assert isinstance(Controller(bus.path, baudrate, 0.1), Controller)


@pytest.mark.parametrize("timeout", ["x", None, b"1"], ids=["str", "None", "bytes"])
def test_timeout_of_wrong_type_raises_prefixed_type_error(bus, timeout):
    exc = raised(lambda: Controller(bus.path, 9600, timeout))
    assert type(exc) is TypeError
    # math.sqrt converts its argument the same way the constructor does.
    assert str(exc) == "argument 'timeout': " + interpreter_text(lambda: math.sqrt(timeout))


class Seconds:
    def __float__(self):
        return 0.25

    def __repr__(self):
        return "Seconds()"


@pytest.mark.parametrize(
    "timeout",
    [0.0, -0.0, 1e-10, 0.0005, 0.001, 0.1, 1.5, 1e19, 1, Seconds(), Index(2)],
    ids=repr,
)
def test_timeout_from_zero_up_to_below_2_to_the_64_seconds_is_accepted(bus, timeout):
    assert isinstance(Controller(bus.path, 9600, timeout), Controller)


@pytest.mark.parametrize("timeout", [-1.0, -1e-30, math.nan, math.inf, -math.inf, 2.0**64, 1e20], ids=repr)
def test_timeout_out_of_range_raises_value_error_and_opens_no_port(bus, timeout):
    before = fds_open_on(bus.path)
    with pytest.raises(ValueError):
        Controller(bus.path, 9600, timeout)
    assert fds_open_on(bus.path) == before
    assert isinstance(Controller(bus.path, 9600, 0.1), Controller)


@pytest.mark.parametrize(
    "args, exc_type",
    [
        ((1, -1, "x"), TypeError),  # serial_port first
        ((None, -1, "x"), OverflowError),  # then baudrate
        ((None, 9600, "x"), TypeError),  # then timeout
        (("/nonexistent/tty", -1, 0.1), OverflowError),  # all arguments before the port
        (("/nonexistent/tty", 9600, math.nan), ValueError),  # the timeout range too
    ],
)
def test_constructor_checks_arguments_in_order_before_opening(bus, args, exc_type):
    args = tuple(bus.path if a is None else a for a in args)
    exc = raised(lambda: Controller(*args))
    assert type(exc) is exc_type


# --- introspection ------------------------------------------------------------


def test_class_text_signature_and_docstring():
    assert Controller.__text_signature__ == "(serial_port, baudrate, timeout)"
    assert Controller.__doc__ == ""
    assert list(inspect.signature(Controller).parameters) == ["serial_port", "baudrate", "timeout"]


@pytest.mark.parametrize(
    "method, signature",
    [
        ("ping", "($self, id)"),
        ("reboot", "($self, id)"),
        ("factory_reset", "($self, id, conserve_id_only=True, conserve_id_and_baudrate=True)"),
        ("read_raw_data", "($self, id, addr, length)"),
        ("write_raw_data", "($self, id, addr, data)"),
        ("sync_read_raw_data", "($self, ids, addr, length)"),
        ("sync_write_raw_data", "($self, ids, addr, data)"),
        ("read_id", "($self, id)"),
        ("write_id", "($self, id, value)"),
        ("sync_read_id", "($self, ids)"),
        ("sync_write_id", "($self, ids, values)"),
    ],
)
def test_method_text_signature_names_the_parameters_it_accepts(method, signature):
    assert getattr(Controller, method).__text_signature__ == signature


def test_factory_reset_signature_shows_true_defaults():
    params = inspect.signature(Controller.factory_reset).parameters
    assert [(p.name, p.default) for p in params.values()][1:] == [
        ("id", inspect.Parameter.empty),
        ("conserve_id_only", True),
        ("conserve_id_and_baudrate", True),
    ]
