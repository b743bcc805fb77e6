"""The rig of the Dynamixel controller tests: three fake servos, ids 1 to 3, each
with its id in its id register, and a controller of the class under test on their
bus."""

import sys
from pathlib import Path

import pytest

from fakebus import REPLY_TIMEOUT

# Keep `from dynamixel_servos import ...` working whatever import mode pytest runs in.
_HERE = str(Path(__file__).resolve().parent)
if _HERE not in sys.path:
    sys.path.insert(0, _HERE)

from dynamixel_servos import ID_ADDRESS, PROTOCOL  # noqa: E402


@pytest.fixture
def rig(request, Controller):
    """The bus, the controller and the servos by id; each test module says which
    classes `Controller` stands for."""
    bus = request.getfixturevalue(f"bus_{PROTOCOL[Controller]}")
    servos = {servo_id: bus.add_servo(servo_id) for servo_id in (1, 2, 3)}
    for servo_id, servo in servos.items():
        servo.set(ID_ADDRESS[Controller], bytes([servo_id]))
    controller = Controller(bus.path, 1_000_000, REPLY_TIMEOUT)
    yield bus, controller, servos
    del controller
