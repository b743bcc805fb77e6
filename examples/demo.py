"""Drive a few XL330 servos: on a simulated bus, or on a real port when one is named.

    python examples/demo.py                               # three simulated servos
    python examples/demo.py --port /dev/ttyUSB0 --baud 1000000 --ids 1 2
"""

import argparse
import contextlib
import math
import sys
import time
from pathlib import Path

import motorbus

GOAL_POSITION = math.pi / 4  # radians, inside the position limits the demo writes
POSITION_TOLERANCE = 0.02  # radians, about 13 steps
POSITION_READS = 10
READ_INTERVAL_S = 0.1


@contextlib.contextmanager
def simulated_bus(ids):
    sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))
    from fakebus import FakeBus, Motion

    with FakeBus("v2") as bus:
        for servo_id in ids:
            servo = bus.add_servo(servo_id, model_number=1200, firmware=46)
            servo.set(0, (1200).to_bytes(2, "little"))
            servo.set(7, bytes([servo_id]))
            servo.set(48, (4095).to_bytes(4, "little"))
            # Goal and present position at 2048 steps (0 rad); present follows goal.
            servo.set(116, (2048).to_bytes(4, "little"))
            servo.set(132, (2048).to_bytes(4, "little"))
            servo.motion = Motion(goal_addr=116, present_addr=132, width=4, step=128)
        yield bus.path


def demonstrate(controller, ids):
    print("ping:", {servo_id: controller.ping(servo_id) for servo_id in ids + [99]})
    first = ids[0]
    print(f"model number of servo {first}:", controller.read_model_number(first))
    print(f"max position limit of servo {first} (radians):", controller.read_max_position_limit(first))
    controller.write_max_position_limit(first, math.pi / 2)
    print("after writing pi/2, raw steps:", controller.read_raw_max_position_limit(first))
    controller.write_pwm_limit(first, 885)
    print("pwm limit:", controller.read_pwm_limit(first))
    controller.sync_write_pwm_limit(ids, [700 + 10 * i for i in range(len(ids))])
    print(f"sync read of ids {ids}:", controller.sync_read_id(ids))
    print("pwm limits:", controller.sync_read_pwm_limit(ids))
    try:
        controller.read_id(99)
    except RuntimeError as error:
        print("reading an absent servo:", error)
    move(controller, first, GOAL_POSITION)


def move(controller, servo_id, goal):
    """Drive one servo to `goal` radians and watch it get there, then let it go."""
    controller.write_torque_enable(servo_id, True)
    print(f"torque enable of servo {servo_id}:", controller.read_torque_enable(servo_id))
    controller.write_goal_position(servo_id, goal)
    print(f"goal position {goal:.3f} rad, raw steps:", controller.read_raw_goal_position(servo_id))
    for _ in range(POSITION_READS):
        [present] = controller.read_present_position(servo_id)
        print(f"present position: {present:.3f} rad")
        if abs(present - goal) < POSITION_TOLERANCE:
            break
        time.sleep(READ_INTERVAL_S)
    # Torque off again, so that the limits stay writable for the next run.
    controller.write_torque_enable(servo_id, False)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--port", help="serial port of a real bus; a simulated one when absent")
    parser.add_argument("--baud", type=int, default=1_000_000)
    parser.add_argument("--ids", type=int, nargs="+", default=[1, 2, 3])
    parser.add_argument("--timeout", type=float, default=0.05, help="reply timeout in seconds")
    args = parser.parse_args()
    bus = contextlib.nullcontext(args.port) if args.port else simulated_bus(args.ids)
    with bus as path:
        print(f"motorbus on {path} at {args.baud} baud")
        demonstrate(motorbus.Xl330PyController(path, args.baud, args.timeout), args.ids)


if __name__ == "__main__":
    main()
