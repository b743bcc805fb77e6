"""How every controller call runs: off the interpreter lock, serialised per
controller, refusing what the bus cannot carry before anything is sent."""

import os
import subprocess
import sys
import textwrap
import threading

import pytest

import motorbus
from fakebus import REPLY_TIMEOUT, Delay, Params




@pytest.fixture
def xl330(bus_v2):
    for servo_id in (1, 2, 3):
        bus_v2.add_servo(servo_id).set(7, bytes([servo_id]))
    controller = motorbus.Xl330PyController(bus_v2.path, 1_000_000, REPLY_TIMEOUT)
    yield bus_v2, controller
    del controller


def start(function, *args):
    results = []
    thread = threading.Thread(target=lambda: results.append(function(*args)))
    thread.start()
    return thread, results


def test_other_threads_run_while_a_call_waits_for_its_reply(xl330):
    bus, controller = xl330
    bus.script(1, Delay(0.3))
    thread, results = start(controller.read_id, 1)
    # The fake servo itself is Python: it only sees the packet if the call let go of the lock.
    bus.wait_for_packets(1)
    assert thread.is_alive()
    thread.join()
    assert results == [[1]]


def test_a_call_waiting_for_the_controller_lets_other_threads_run(xl330):
    bus, controller = xl330
    bus.script(1, Delay(0.3))
    first, first_result = start(controller.read_id, 1)
    bus.wait_for_packets(1)
    second, second_result = start(controller.read_id, 2)
    # While the second call waits for the first to release the controller,
    # this thread keeps running Python code.
    assert sum(range(100_000)) == 4_999_950_000
    first.join()
    second.join()
    assert (first_result, second_result) == ([[1]], [[2]])


def test_concurrent_calls_on_one_controller_never_mix_their_exchanges(xl330):
    bus, controller = xl330
    errors = []

    def hammer(servo_id):
        try:
            for _ in range(40):
                assert controller.read_id(servo_id) == [servo_id]
                assert controller.sync_read_id([servo_id, 1]) == [servo_id, 1]
        except Exception as failure:  # reported below, with the thread's own message
            errors.append(failure)

    threads = [threading.Thread(target=hammer, args=(servo_id,)) for servo_id in (1, 2, 3) * 3]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert errors == []


@pytest.mark.parametrize(
    "call",
    [
        lambda c: c.write_raw_data(1, 0, [0] * 65531),
        # Stuffing doubles each FF FF FD run's last byte: 21,844 runs no longer fit.
        lambda c: c.write_raw_data(1, 0, [0xFF, 0xFF, 0xFD] * 21844),
        lambda c: c.sync_read_raw_data(list(range(256)) * 256, 0, 1),
        lambda c: c.sync_write_raw_data([1] * 13106, 0, [b"\0\0\0\0"] * 13106),
    ],
    ids=["write", "write-stuffed", "sync-read", "sync-write"],
)
def test_an_instruction_too_long_for_the_protocol_is_refused_before_sending(xl330, call):
    bus, controller = xl330
    with pytest.raises(ValueError, match="Instruction too long"):
        call(controller)
    assert controller.read_id(2) == [2]
    assert len(bus.packets) == 1


def test_the_longest_instruction_the_protocol_carries_is_sent(xl330):
    bus, controller = xl330
    controller.sync_write_raw_data([1] * 13105, 0, [b"\0\0\0\0"] * 13105)
    (packet,) = bus.wait_for_packets(1)
    assert len(packet) == 10 + 4 + 13105 * 5


def test_a_wrong_width_sync_reply_fails_the_call_but_not_the_controller(xl330):
    bus, controller = xl330
    bus.script(2, Params(b"\x02\x00"))
    with pytest.raises(RuntimeError, match="^Unexpected reply length: expected 1 bytes, got 2$"):
        controller.sync_read_id([1, 2, 3])
    assert controller.sync_read_id([1, 2, 3]) == [1, 2, 3]


def test_importing_in_a_subinterpreter_is_refused():
    interpreters = pytest.importorskip("_interpreters")
    for config in ("isolated", "legacy"):
        interpreter = interpreters.create(config)
        try:
            failure = interpreters.run_string(interpreter, "import motorbus")
        finally:
            interpreters.destroy(interpreter)
        assert failure is not None and failure.type.__name__ == "ImportError"


@pytest.mark.skipif("asan" in os.environ.get("LD_PRELOAD", ""), reason="the sanitizer reserves the address space")
def test_a_failed_allocation_inside_a_call_becomes_memory_error():
    script = textwrap.dedent(
        """
        import resource, motorbus
        from fakebus import FakeBus
        with FakeBus("v2") as bus:
            controller = motorbus.Xl330PyController(bus.path, 1_000_000, 0.1)
            entry = bytes(64 << 20)
            soft, hard = resource.getrlimit(resource.RLIMIT_AS)
            used = int(open("/proc/self/statm").read().split()[0]) * resource.getpagesize()
            resource.setrlimit(resource.RLIMIT_AS, (used + (32 << 20), hard))
            try:
                controller.sync_write_raw_data([1], 0, [entry])
            except MemoryError:
                print("MemoryError")
            resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
            print(controller.ping(1))
        """
    )
    tests_dir = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([tests_dir, *sys.path]))
    output = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True, timeout=60)
    assert output.stdout.split() == ["MemoryError", "False"], output.stderr
