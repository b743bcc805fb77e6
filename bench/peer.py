"""A fake servo bus served from its own process, for the benchmarks.

    python bench/peer.py v2 --servos 20 --delay-us 500

Prints the pseudo-terminal's path on the first line of stdout, then answers
requests until stdin closes or the process is terminated. With --delay-us, every
request is held that long (from its arrival) before it is acted on and answered.
"""

from __future__ import annotations

import argparse
import ctypes
import select
import signal
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))

from fakebus import FakeBus  # noqa: E402
from workloads import MODEL_REGISTER, MODEL_WIDTH  # noqa: E402

_PR_SET_TIMERSLACK = 29
_SPIN_S = 60e-6  # the last stretch of a delay is spun, not slept, to hit it closely


def _tighten_timer_slack() -> None:
    """Sleeps otherwise overshoot by the default 50 µs of timer slack."""
    try:
        ctypes.CDLL(None, use_errno=True).prctl(_PR_SET_TIMERSLACK, 1, 0, 0, 0)
    except (OSError, AttributeError):
        pass


class DelayedBus(FakeBus):
    """A FakeBus whose every request waits `delay_s` before it is handled."""

    def __init__(self, protocol: str, delay_s: float):
        self._delay_s = delay_s
        super().__init__(protocol)

    def _handle(self, packet: bytes) -> None:
        if self._delay_s > 0:
            deadline = time.perf_counter() + self._delay_s
            nap = self._delay_s - _SPIN_S
            if nap > 0:
                time.sleep(nap)
            while time.perf_counter() < deadline:
                pass
        super()._handle(packet)


# Register contents the benchmarks read back: distinct, non-zero values.
def _fill(bus: FakeBus, protocol: str, servo_count: int) -> None:
    for servo_id in range(1, servo_count + 1):
        servo = bus.add_servo(servo_id)
        servo.set(7, bytes([servo_id]))
        servo.set(MODEL_REGISTER[protocol][1], (1000 + servo_id).to_bytes(MODEL_WIDTH, "little"))
        if protocol == "v2":
            servo.set(36, (885).to_bytes(2, "little"))
            servo.set(48, (3000 + servo_id).to_bytes(4, "little"))
        else:
            servo.set(30, (500 + servo_id).to_bytes(2, "little"))
            servo.set(42, (2000 + servo_id).to_bytes(2, "little"))


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("protocol", choices=["v1", "v2", "feetech"])
    parser.add_argument("--servos", type=int, default=20)
    parser.add_argument("--delay-us", type=float, default=0.0)
    args = parser.parse_args()

    _tighten_timer_slack()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    with DelayedBus(args.protocol, args.delay_us * 1e-6) as bus:
        _fill(bus, args.protocol, args.servos)
        print(bus.path, flush=True)
        while True:
            readable, _, _ = select.select([sys.stdin], [], [], 1.0)
            if readable and not sys.stdin.buffer.read1(4096):
                return  # the benchmark has gone
            bus.clear()  # the recordings would otherwise grow for the whole run


if __name__ == "__main__":
    main()
