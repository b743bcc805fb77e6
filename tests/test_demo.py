"""The demo script, run as `make demo` runs it, against its simulated bus."""

import re
import subprocess
import sys
from pathlib import Path

from fakebus import REPLY_TIMEOUT

DEMO = Path(__file__).resolve().parent.parent / "examples" / "demo.py"


def test_demo_moves_a_simulated_servo_to_its_goal():
    result = subprocess.run([sys.executable, str(DEMO), "--timeout", str(REPLY_TIMEOUT)],
                            capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    assert "torque enable of servo 1: [True]" in result.stdout
    assert "goal position 0.785 rad, raw steps: [2560]" in result.stdout
    presents = [float(value) for value in re.findall(r"present position: (-?[\d.]+) rad", result.stdout)]
    assert len(presents) > 1 and presents == sorted(presents)
    assert presents[-1] == 0.785
