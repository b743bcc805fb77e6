import importlib
import shutil
import subprocess
import sys

import pytest

import motorbus

CLASS_ORDER = [
    "AxPyController",
    "MxPyController",
    "Xl320PyController",
    "Xl330PyController",
    "Xl430PyController",
    "Sm40BlPyController",
    "Sts3025BlPyController",
    "Sts3215PyController",
    "Scs0009PyController",
    "Tarvix2dBrizelPyController",
    "Tarvix2dFocPyController",
    "Tarvix3dBrizelPyController",
    "Tarvix3dFocPyController",
]


def test_all_lists_the_classes_in_order_and_binds_each():
    assert motorbus.__all__ == CLASS_ORDER
    for name in CLASS_ORDER:
        cls = getattr(motorbus, name)
        assert (cls.__name__, cls.__qualname__, cls.__module__) == (name, name, "builtins")


def test_module_has_an_empty_docstring_and_nothing_but_its_classes():
    assert motorbus.__doc__ == ""
    own = {name for name in vars(motorbus) if not name.startswith("__")}
    assert own == set(CLASS_ORDER)


def test_importing_again_after_removal_gives_the_same_classes():
    first = motorbus.Xl330PyController
    del sys.modules["motorbus"]
    again = importlib.import_module("motorbus")
    assert again.Xl330PyController is first
    assert again.__all__ == CLASS_ORDER


@pytest.mark.skipif(shutil.which("nm") is None, reason="needs nm from binutils")
def test_the_library_exports_only_its_initialisation_function():
    listing = subprocess.run(
        ["nm", "-D", "--defined-only", motorbus.__file__], capture_output=True, text=True, check=True
    ).stdout
    assert [line.split()[-1] for line in listing.splitlines()] == ["PyInit_motorbus"]
