"""Ctrl-C ends a call that waits on the bus, as it ends any blocking call in
Python: the call raises the handler's KeyboardInterrupt at once, and the
controller stays usable. Each case runs the module in a child process, which
the test interrupts with SIGINT."""

import os
import signal
import subprocess
import sys
import textwrap
import threading
import time

import pytest

import motorbus
from fakebus import Delay, FakeBus, Silent

TIMEOUT = 5.0
INTERRUPT_AFTER = 0.5
PROMPTLY = 0.5

CONTROLLERS = {"v2": "Xl330PyController", "v1": "AxPyController", "feetech": "Sm40BlPyController"}

CHILD_PRELUDE = """
import signal, sys, threading, time
import motorbus

# Ctrl-C raises as in a terminal, even where the test run was started with it ignored.
signal.signal(signal.SIGINT, signal.default_int_handler)

def report(*words):
    print(*words, flush=True)

def interrupted_at(call):
    try:
        call()
    except KeyboardInterrupt as interrupt:
        return time.monotonic(), interrupt.__context__
    raise AssertionError("the call was not interrupted")

ctl = getattr(motorbus, sys.argv[1])(sys.argv[2], 1_000_000, float(sys.argv[3]))
"""

# A read the silent servo never answers, then a ping that must work.
WAIT_ON_THE_BUS = """
report("calling")
at, context = interrupted_at(lambda: ctl.read_raw_data(1, 0, 4))
report("interrupted", at, context)
report("ping", ctl.ping(1))
"""

# A read queued behind another thread's read on the same controller.
WAIT_FOR_THE_CONTROLLER = """
def first_call():
    try:
        ctl.read_raw_data(1, 0, 4)
    except RuntimeError:
        pass

threading.Thread(target=first_call, daemon=True).start()
time.sleep(0.3)
report("calling")
at, context = interrupted_at(lambda: ctl.read_raw_data(1, 4, 4))
report("interrupted", at, context)
"""


class Child:
    def __init__(self, bus, body):
        script = textwrap.dedent(CHILD_PRELUDE) + textwrap.dedent(body)
        controller = CONTROLLERS[bus.protocol]
        self.process = subprocess.Popen(
            [sys.executable, "-c", script, controller, bus.path, str(TIMEOUT)],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def expect(self, word):
        line = self.process.stdout.readline().split()
        if not line or line[0] != word:
            self.process.kill()
            raise AssertionError(f"expected {word!r}, got {line}; stderr: {self.process.stderr.read()}")
        return line[1:]

    def interrupt(self):
        self.process.send_signal(signal.SIGINT)
        return time.monotonic()

    def finish(self):
        try:
            _, errors = self.process.communicate(timeout=4 * TIMEOUT)
        finally:
            self.process.kill()
        assert self.process.returncode == 0, errors


@pytest.fixture(params=CONTROLLERS, ids=str)
def bus(request):
    with FakeBus(request.param) as bus:
        bus.add_servo(1)
        bus.script(1, Silent())
        yield bus


def assert_interrupted_promptly(child, signalled_at):
    at, context = child.expect("interrupted")
    assert float(at) - signalled_at < PROMPTLY
    assert context == "None"


def test_ctrl_c_ends_a_wait_for_a_reply_and_the_controller_goes_on(bus):
    child = Child(bus, WAIT_ON_THE_BUS)
    child.expect("calling")
    bus.wait_for_packets(1, timeout=10)
    time.sleep(INTERRUPT_AFTER)
    assert_interrupted_promptly(child, child.interrupt())
    assert child.expect("ping") == ["True"]
    child.finish()


def test_ctrl_c_ends_a_wait_for_another_thread_s_call(bus_v2):
    bus_v2.add_servo(1)
    bus_v2.script(1, Silent())
    child = Child(bus_v2, WAIT_FOR_THE_CONTROLLER)
    child.expect("calling")
    bus_v2.wait_for_packets(1, timeout=10)
    time.sleep(INTERRUPT_AFTER)
    assert_interrupted_promptly(child, child.interrupt())
    child.finish()
    # The queued read never reached the bus.
    assert len(bus_v2.packets) == 1


@pytest.fixture
def signals_every_tenth_of_a_second():
    """SIGUSR1 to this process ten times a second for 1.5 s, with a handler that returns."""
    handled = []
    previous = signal.signal(signal.SIGUSR1, lambda *_: handled.append(time.monotonic()))
    stop = threading.Event()

    def send():
        for _ in range(15):
            if stop.wait(0.1):
                return
            os.kill(os.getpid(), signal.SIGUSR1)

    sender = threading.Thread(target=send)
    sender.start()
    try:
        yield handled
    finally:
        stop.set()
        sender.join()
        signal.signal(signal.SIGUSR1, previous)


def test_signals_whose_handlers_return_let_the_wait_go_on_with_the_time_left(bus_v2, signals_every_tenth_of_a_second):
    bus_v2.add_servo(1).memory[0:4] = bytes([1, 2, 3, 4])
    ctl = motorbus.Xl330PyController(bus_v2.path, 1_000_000, 0.5)
    bus_v2.script(1, Delay(0.3), Silent())
    assert ctl.read_raw_data(1, 0, 4) == [1, 2, 3, 4]
    start = time.monotonic()
    with pytest.raises(RuntimeError, match="^Operation timed out$"):
        ctl.read_raw_data(1, 0, 4)
    # A wait that started over at each signal would last until they stop.
    assert time.monotonic() - start < 1.2
    assert len(signals_every_tenth_of_a_second) >= 3


def test_a_signal_handler_that_uses_the_controller_it_interrupted_is_refused(bus_v2):
    # Waiting for the call it interrupted would wait for ever; the interrupted
    # call goes on and gets its own reply.
    bus_v2.add_servo(1).memory[0:4] = bytes([1, 2, 3, 4])
    ctl = motorbus.Xl330PyController(bus_v2.path, 1_000_000, TIMEOUT)
    refusals = []

    def handler(*_):
        with pytest.raises(RuntimeError) as info:
            ctl.ping(1)
        refusals.append(str(info.value))

    previous = signal.signal(signal.SIGUSR1, handler)
    try:
        bus_v2.script(1, Delay(0.5))
        threading.Timer(0.2, os.kill, (os.getpid(), signal.SIGUSR1)).start()
        assert ctl.read_raw_data(1, 0, 4) == [1, 2, 3, 4]
    finally:
        signal.signal(signal.SIGUSR1, previous)
    assert refusals == ["reentrant call: a signal handler cannot use the controller whose call it interrupted"]
    assert ctl.ping(1) is True
