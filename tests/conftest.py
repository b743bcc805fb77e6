"""Fixtures: one fake servo bus per protocol, closed after each test."""

import sys
from pathlib import Path

import pytest

# Keep `from fakebus import ...` working whatever import mode pytest runs in.
_TESTS_DIR = str(Path(__file__).resolve().parent)
if _TESTS_DIR not in sys.path:
    sys.path.insert(0, _TESTS_DIR)

from fakebus import FakeBus  # noqa: E402


def _open_bus(protocol):
    with FakeBus(protocol) as bus:
        yield bus


@pytest.fixture
def bus_v1():
    yield from _open_bus("v1")


@pytest.fixture
def bus_v2():
    yield from _open_bus("v2")


@pytest.fixture
def bus_feetech():
    yield from _open_bus("feetech")
