"""The serial port behind Xl330PyController, as the constructor and the calls
show it: opening and exclusive ownership, line settings, read timeouts, stale
input, a device that will not stop talking, and a port whose far end is gone."""

import errno
import fcntl
import gc
import os
import struct
import termios
import threading
import time

import pytest

import motorbus
from fakebus import PING, REPLY_TIMEOUT, Delay, FakeBus, Params, Silent, Truncate, instruction_packet, status_packet

Controller = motorbus.Xl330PyController

SERVO_ID = 1
OS_ERROR_TEXTS = {os.strerror(code) for code in errno.errorcode}

# struct termios2 (Linux): four flag words, c_line, c_cc[19], then the two speeds.
TCGETS2 = 0x802C542A
TERMIOS2_SIZE = 44
TERMIOS2_SPEEDS_OFFSET = 36
TIOCGEXCL = 0x80045440


def _open_peer(path):
    """A second descriptor on the terminal the module uses, to look at it."""
    return os.open(path, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)


def wait_until_waiting(path, n_bytes, timeout=2.0):
    """Block until the terminal at `path` holds at least `n_bytes` unread bytes."""
    fd = _open_peer(path)
    try:
        deadline = time.monotonic() + timeout
        while True:
            waiting = struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, bytes(4)))[0]
            if waiting >= n_bytes:
                return
            if time.monotonic() > deadline:
                raise AssertionError(f"{waiting} of {n_bytes} bytes reached {path}")
            time.sleep(0.001)
    finally:
        os.close(fd)


def is_exclusive(path):
    """Whether the terminal at `path` refuses opens by anyone without privilege."""
    fd = _open_peer(path)
    try:
        return struct.unpack("i", fcntl.ioctl(fd, TIOCGEXCL, bytes(4)))[0] != 0
    finally:
        os.close(fd)


def line_settings(path):
    """(c_iflag, c_cflag, c_lflag, input speed, output speed) of the terminal."""
    fd = _open_peer(path)
    try:
        raw = fcntl.ioctl(fd, TCGETS2, bytes(TERMIOS2_SIZE))
    finally:
        os.close(fd)
    iflag, _oflag, cflag, lflag = struct.unpack_from("4I", raw)
    ispeed, ospeed = struct.unpack_from("2I", raw, TERMIOS2_SPEEDS_OFFSET)
    return iflag, cflag, lflag, ispeed, ospeed


def add_servo(bus, servo_id=SERVO_ID):
    servo = bus.add_servo(servo_id)
    servo.set(7, bytes([servo_id]))  # the id register holds the servo's own id
    return servo


@pytest.fixture
def bus(bus_v2):
    add_servo(bus_v2)
    return bus_v2


@pytest.fixture
def ctl(bus):
    return Controller(bus.path, 1_000_000, REPLY_TIMEOUT)


# --- opening and ownership --------------------------------------------------------


@pytest.mark.parametrize(
    "path, message",
    [
        ("/nonexistent/ttyUSB0", "No such file or directory"),
        ("", "No such file or directory"),
        ("/tmp", "Is a directory"),
        ("/dev/null", "Inappropriate ioctl for device"),  # exists, but is not a terminal
    ],
)
def test_port_that_cannot_be_opened_raises_os_error_with_the_system_text(path, message):
    with pytest.raises(OSError) as info:
        Controller(path, 57600, 0.1)
    assert type(info.value) is OSError
    assert str(info.value) == message


def test_second_controller_on_a_port_is_refused_until_the_first_is_freed(bus):
    first = Controller(bus.path, 1_000_000, REPLY_TIMEOUT)
    with pytest.raises(OSError) as info:
        Controller(bus.path, 1_000_000, REPLY_TIMEOUT)
    assert str(info.value) == "Device or resource busy"

    assert first.read_id(SERVO_ID) == [SERVO_ID]  # the refused attempt left it alone

    del first
    gc.collect()
    second = Controller(bus.path, 1_000_000, REPLY_TIMEOUT)
    assert second.read_id(SERVO_ID) == [SERVO_ID]


def test_freeing_the_controller_lifts_the_terminal_exclusive_mode(bus):
    # The fake bus keeps its own end open, as another program could: the mode
    # must not outlive the controller that set it.
    ctl = Controller(bus.path, 1_000_000, REPLY_TIMEOUT)
    assert is_exclusive(bus.path)
    del ctl
    gc.collect()
    assert not is_exclusive(bus.path)


def test_controller_freed_after_a_failed_call_releases_the_port(bus):
    bus.script(SERVO_ID, Silent())
    ctl = Controller(bus.path, 1_000_000, REPLY_TIMEOUT)
    with pytest.raises(RuntimeError):
        ctl.read_id(SERVO_ID)
    del ctl
    gc.collect()
    assert Controller(bus.path, 1_000_000, REPLY_TIMEOUT).read_id(SERVO_ID) == [SERVO_ID]


@pytest.mark.parametrize("baudrate", [9600, 57600, 1_000_000, 123_456])
def test_port_opens_raw_8n1_at_the_requested_rate(bus, baudrate):
    ctl = Controller(bus.path, baudrate, REPLY_TIMEOUT)
    iflag, cflag, lflag, ispeed, ospeed = line_settings(bus.path)
    assert (ispeed, ospeed) == (baudrate, baudrate)
    assert cflag & termios.CSIZE == termios.CS8
    assert not cflag & (termios.PARENB | termios.CSTOPB | termios.CRTSCTS)
    assert not iflag & (termios.IXON | termios.IXOFF)
    assert not lflag & (termios.ICANON | termios.ECHO)
    assert ctl.read_id(SERVO_ID) == [SERVO_ID]


def test_controllers_on_two_buses_work_side_by_side(bus):
    with FakeBus("v2") as other_bus:
        add_servo(other_bus, 2)
        here = Controller(bus.path, 1_000_000, REPLY_TIMEOUT)
        there = Controller(other_bus.path, 57600, REPLY_TIMEOUT)

        here.write_raw_data(SERVO_ID, 40, [0xAA])
        there.write_raw_data(2, 40, [0xBB])
        assert here.read_raw_data(SERVO_ID, 40, 1) == [0xAA]
        assert there.read_raw_data(2, 40, 1) == [0xBB]
        assert here.sync_read_id([SERVO_ID]) == [SERVO_ID]
        assert there.sync_read_id([2]) == [2]

        assert {packet[4] for packet in bus.packets} == {SERVO_ID, 0xFE}
        assert {packet[4] for packet in other_bus.packets} == {2, 0xFE}
        assert len(bus.packets) == len(other_bus.packets) == 3


# --- read timeouts --------------------------------------------------------------


@pytest.mark.parametrize(
    "call",
    [
        lambda ctl: ctl.read_id(SERVO_ID),
        lambda ctl: ctl.read_raw_data(SERVO_ID, 7, 1),
        lambda ctl: ctl.sync_read_id([SERVO_ID]),
    ],
    ids=["read_id", "read_raw_data", "sync_read_id"],
)
def test_servo_that_never_answers_times_out_and_controller_recovers(bus, ctl, call):
    bus.script(SERVO_ID, Silent())
    with pytest.raises(RuntimeError) as info:
        call(ctl)
    assert info.value.args == ("Operation timed out",)
    assert ctl.read_id(SERVO_ID) == [SERVO_ID]


def test_reply_delayed_within_the_timeout_arrives(bus):
    ctl = Controller(bus.path, 1_000_000, 2.0)
    bus.script(SERVO_ID, Delay(0.2))
    assert ctl.read_id(SERVO_ID) == [SERVO_ID]


def test_the_timeout_bounds_each_wait_not_the_whole_reply(bus):
    # The reply trickles in a byte at a time: it takes over two timeouts in all,
    # but no single wait for the next byte comes near one.
    ctl = Controller(bus.path, 1_000_000, 0.5)
    bus.script(SERVO_ID, Silent())
    reply = status_packet("v2", SERVO_ID, 0, bytes([SERVO_ID]))

    def trickle():
        bus.wait_for_packets(1)
        for byte in reply:
            time.sleep(0.1)
            bus.inject(bytes([byte]))

    sender = threading.Thread(target=trickle)
    sender.start()
    try:
        assert ctl.read_id(SERVO_ID) == [SERVO_ID]
    finally:
        sender.join()


def test_reply_arriving_after_the_timeout_is_not_taken_for_the_next_one(bus, ctl):
    late = Params(bytes([99]))
    bus.script(SERVO_ID, Delay(REPLY_TIMEOUT + 0.3, late))
    with pytest.raises(RuntimeError, match="^Operation timed out$"):
        ctl.read_id(SERVO_ID)
    wait_until_waiting(bus.path, len(status_packet("v2", SERVO_ID, 0, bytes([99]))))
    assert ctl.read_id(SERVO_ID) == [SERVO_ID]


@pytest.mark.parametrize("kept", [1, 5, 8, 11], ids=lambda n: f"{n}-bytes")
def test_reply_cut_short_times_out_and_controller_recovers(bus, ctl, kept):
    bus.script(SERVO_ID, Truncate(kept))  # the whole reply is 12 bytes
    with pytest.raises(RuntimeError) as info:
        ctl.read_id(SERVO_ID)
    assert info.value.args == ("Operation timed out",)
    assert ctl.read_id(SERVO_ID) == [SERVO_ID]


# --- stale and unending input -------------------------------------------------------


@pytest.mark.parametrize(
    "stale",
    [
        status_packet("v2", SERVO_ID, 0, bytes([99])),  # a whole reply carrying another value
        b"\xff\xff\xfd\x00",  # the start of a packet
        bytes(range(256)) * 4,  # plenty of noise
    ],
    ids=["old-reply", "partial-header", "noise"],
)
def test_stale_input_is_drained_before_a_call(bus, ctl, stale):
    bus.inject(stale)
    wait_until_waiting(bus.path, len(stale))
    assert ctl.read_id(SERVO_ID) == [SERVO_ID]


def test_device_that_keeps_talking_fails_the_call_before_anything_is_sent(bus, ctl):
    flood = bus.flood()
    try:
        with pytest.raises(RuntimeError) as info:
            ctl.read_id(SERVO_ID)
        assert info.value.args == ("Timeout error",)
    finally:
        flood.stop()

    # Once the device is quiet the controller works, and the first bytes the bus
    # ever received are this ping: the failed call sent nothing.
    bus.wait_quiet()
    assert ctl.ping(SERVO_ID) is True
    ping = instruction_packet("v2", SERVO_ID, PING)
    assert bus.packets == [ping]
    assert bus.received == ping


# --- a bus that goes away ----------------------------------------------------------


@pytest.mark.parametrize(
    "call",
    [
        lambda ctl: ctl.read_id(SERVO_ID),
        lambda ctl: ctl.ping(SERVO_ID),
        lambda ctl: ctl.write_id(SERVO_ID, SERVO_ID),
        lambda ctl: ctl.sync_read_id([SERVO_ID]),
        lambda ctl: ctl.sync_write_id([SERVO_ID], [SERVO_ID]),
        lambda ctl: ctl.reboot(SERVO_ID),
    ],
    ids=["read_id", "ping", "write_id", "sync_read_id", "sync_write_id", "reboot"],
)
def test_calls_on_a_closed_bus_raise_the_system_error_text(bus, ctl, call):
    assert ctl.read_id(SERVO_ID) == [SERVO_ID]
    bus.close()
    for _ in range(2):  # and keep doing so
        with pytest.raises(RuntimeError) as info:
            call(ctl)
        assert len(info.value.args) == 1
        assert info.value.args[0] in OS_ERROR_TEXTS
