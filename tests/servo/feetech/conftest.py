"""The rig of the Feetech controller tests: three fake servos, ids 1 to 3, and
a controller of the class under test on their bus."""

import sys
from pathlib import Path

import pytest

from fakebus import REPLY_TIMEOUT

# Keep `from feetech_servos import ...` working whatever import mode pytest runs in.
_HERE = str(Path(__file__).resolve().parent)
if _HERE not in sys.path:
    sys.path.insert(0, _HERE)


@pytest.fixture
def rig(bus_feetech, Controller):
    """The bus, the controller and the servos by id; each test module says which
    classes `Controller` stands for."""
    servos = {servo_id: bus_feetech.add_servo(servo_id) for servo_id in (1, 2, 3)}
    controller = Controller(bus_feetech.path, 1_000_000, REPLY_TIMEOUT)
    yield bus_feetech, controller, servos
    del controller
