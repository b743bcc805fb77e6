"""A reply that comes after its call gave up is never taken for a later call's
answer, in every protocol family: the call after a failed exchange first lets
the line fall quiet, and a call after a success does not wait at all."""

import time
from dataclasses import dataclass

import pytest

import motorbus
from fakebus import PING, Delay, FakeBus, Silent, instruction_packet

TIMEOUT = 1.0
LATENESS = [1.5, 1.9]
IDS = [1, 2, 3]
FOLLOWING_CALLS = 20


@dataclass(frozen=True)
class Family:
    protocol: str
    controller: type
    width: int  # of the registers below
    late_register: str  # a typed read of `width` bytes
    registers: tuple  # (name, address) of other registers of `width` bytes, read unconverted


FAMILIES = [
    Family("v2", motorbus.Xl330PyController, 4, "raw_present_position",
           (("model_information", 2), ("moving_threshold", 24), ("velocity_limit", 44), ("profile_velocity", 112))),
    Family("v1", motorbus.AxPyController, 2, "raw_present_position",
           (("model_number", 0), ("max_torque", 14), ("moving_speed", 32), ("present_load", 40))),
    Family("feetech", motorbus.Sm40BlPyController, 2, "raw_present_position",
           (("model", 3), ("max_torque_limit", 16), ("protection_current", 28), ("goal_time", 44))),
]


def memory_of(servo_id):
    """Every address of every servo holds its own byte."""
    return bytes((address * 7 + servo_id * 31) & 0xFF for address in range(256))


def register_value(servo_id, address, width):
    return int.from_bytes(memory_of(servo_id)[address : address + width], "little")


@pytest.fixture(params=FAMILIES, ids=lambda family: family.protocol)
def family(request):
    return request.param


@pytest.fixture
def bus(family):
    with FakeBus(family.protocol) as bus:
        for servo_id in IDS:
            bus.add_servo(servo_id).memory[:] = memory_of(servo_id)
        yield bus


@pytest.fixture
def ctl(bus, family):
    return family.controller(bus.path, 1_000_000, TIMEOUT)


def raw_reads(width):
    """read_raw_data of `width` bytes at other addresses, each with the bytes it should return."""
    for n in range(FOLLOWING_CALLS):
        address = 8 + n * width
        yield (lambda ctl, address=address: ctl.read_raw_data(1, address, width)), list(
            memory_of(1)[address : address + width])


def typed_reads(family):
    for n in range(FOLLOWING_CALLS):
        name, address = family.registers[n % len(family.registers)]
        yield (lambda ctl, name=name: getattr(ctl, f"read_{name}")(1)), [register_value(1, address, family.width)]


# A loaded machine can hold the fake bus back until its late reply comes after
# two timeouts, when the module has stopped waiting for it: such a try proves
# nothing, and is made again. The margin leaves room for the replies that follow
# the late one in a sync read.
LATE_REPLY_MARGIN = 0.05
TRIES = 3


def outcome_of(call, ctl):
    try:
        return call(ctl)
    except RuntimeError as error:
        return error.args


def outcomes_after_a_late_reply(bus, ctl, late_servo, lateness, failing_call, calls):
    """Makes `failing_call`, which `late_servo` answers `lateness` timeouts late,
    then each of `calls`: their outcomes, from a try in which the late reply went
    out within two timeouts of the failing call."""
    for _ in range(TRIES):
        bus.wait_quiet()
        bus.script(late_servo, Delay(lateness * TIMEOUT))
        started = time.monotonic()
        failing_call(ctl)
        outcomes = [outcome_of(call, ctl) for call in calls]
        bus.wait_quiet()
        sent_at = bus.delayed_replies_sent_at[-1]
        if started < sent_at < started + 2 * TIMEOUT - LATE_REPLY_MARGIN:
            return outcomes
    pytest.fail(f"the fake bus sent its late reply in time in none of {TRIES} tries")


def times_out(call):
    def failing_call(ctl):
        with pytest.raises(RuntimeError, match="^Operation timed out$"):
            call(ctl)

    return failing_call


@pytest.mark.parametrize("lateness", LATENESS)
@pytest.mark.parametrize("kind", ["raw", "typed"])
def test_late_reply_to_a_read_is_never_a_later_read_answer(bus, ctl, family, lateness, kind):
    if kind == "raw":
        late_call, following = (lambda ctl: ctl.read_raw_data(1, 0, family.width)), raw_reads(family.width)
    else:
        late_call, following = (lambda ctl: getattr(ctl, f"read_{family.late_register}")(1)), typed_reads(family)
    calls, expected = zip(*following)
    assert outcomes_after_a_late_reply(bus, ctl, 1, lateness, times_out(late_call), calls) == list(expected)


@pytest.mark.parametrize("lateness", LATENESS)
def test_sync_read_that_stopped_at_a_late_servo_leaves_no_reply_behind(bus, ctl, family, lateness):
    addresses = [8 + n * family.width for n in range(FOLLOWING_CALLS)]
    calls = [lambda ctl, address=address: ctl.sync_read_raw_data(IDS, address, family.width) for address in addresses]
    late_call = times_out(lambda ctl: ctl.sync_read_raw_data(IDS, 0, family.width))
    assert outcomes_after_a_late_reply(bus, ctl, 2, lateness, late_call, calls) == [
        [memory_of(servo_id)[address : address + family.width] for servo_id in IDS] for address in addresses
    ]


def answered_false(call):
    def failing_call(ctl):
        assert call(ctl) is False

    return failing_call


LATE_ANSWERED_CALLS = {
    "ping": answered_false(lambda ctl: ctl.ping(1)),
    "reboot": answered_false(lambda ctl: ctl.reboot(1)),
    "factory_reset": times_out(lambda ctl: ctl.factory_reset(1, False, False)),
}


@pytest.mark.parametrize("failing_call", LATE_ANSWERED_CALLS.values(), ids=LATE_ANSWERED_CALLS.keys())
def test_late_answer_to_ping_reboot_or_reset_is_never_a_later_read_answer(bus, ctl, failing_call):
    calls, expected = zip(*raw_reads(3))
    assert outcomes_after_a_late_reply(bus, ctl, 1, 1.9, failing_call, calls) == list(expected)


def test_calls_after_a_success_do_not_wait(bus, family):
    # Were they to wait out two timeouts, each would take ten seconds.
    ctl = family.controller(bus.path, 1_000_000, 5.0)
    start = time.monotonic()
    for call, expected in raw_reads(family.width):
        assert call(ctl) == expected
    assert ctl.sync_read_raw_data(IDS, 0, 1) == [memory_of(servo_id)[:1] for servo_id in IDS]
    assert ctl.ping(1) is True
    assert time.monotonic() - start < 5.0


# Shorter than the quiet gap that ends the wait for late replies (20 ms).
BUSY_LINE_PAUSE = 0.012


def ping_while_the_bus_talks(bus, ctl):
    """Fails a read, then pings while the bus keeps talking. Returns the ping's
    outcome, the packets the bus received meanwhile, and whether the talk went
    on without a pause that the module could take for a quiet line."""
    bus.script(1, Silent())
    failed_at = time.monotonic()
    with pytest.raises(RuntimeError, match="^Operation timed out$"):
        ctl.read_raw_data(1, 0, 1)
    bus.clear()
    stream = bus.stream(30.0)
    outcome = outcome_of(lambda ctl: ctl.ping(1), ctl)
    end = time.monotonic()
    stream.stop()
    bus.wait_quiet()
    # Until two timeouts after the failed read, the ping waits whatever the line does.
    talked_throughout = stream.longest_pause(failed_at + 2 * TIMEOUT, end) < BUSY_LINE_PAUSE
    return outcome, list(bus.packets), talked_throughout


def test_a_line_that_never_falls_quiet_after_a_failure_is_not_written_to(bus, ctl, family):
    # A loaded machine can pause the talking thread; such a try proves nothing.
    for _ in range(5):
        outcome, packets, talked_throughout = ping_while_the_bus_talks(bus, ctl)
        if talked_throughout:
            break
    else:
        pytest.fail("the fake bus never talked without pausing")
    assert outcome == ("Timeout error",)
    assert packets == []
    bus.clear()
    assert ctl.ping(1) is True
    assert bus.packets == [instruction_packet(family.protocol, 1, PING)]
