"""The rig of the FOC controller tests: three fake servos, ids 1 to 3, and a
controller of the class under test on their bus."""

import sys
from pathlib import Path

import pytest

from fakebus import REPLY_TIMEOUT

# Keep `from foc_servos import ...` working whatever import mode pytest runs in.
_HERE = str(Path(__file__).resolve().parent)
if _HERE not in sys.path:
    sys.path.insert(0, _HERE)


@pytest.fixture
def rig(bus_v1, foc):
    """The bus, the controller and the servos by id; each test module says which
    FOC classes `foc` stands for."""
    servos = {servo_id: bus_v1.add_servo(servo_id) for servo_id in (1, 2, 3)}
    controller = foc.cls(bus_v1.path, 1_000_000, REPLY_TIMEOUT)
    yield bus_v1, controller, servos
    del controller
