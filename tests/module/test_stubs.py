"""The type stubs installed with the module describe exactly its classes, and type checkers find them."""

import ast
import inspect
import re
import subprocess
import sys
from importlib import metadata
from pathlib import Path

import pytest

import motorbus

STUB_FILE = "motorbus-stubs/__init__.pyi"


@pytest.fixture(scope="module")
def stub():
    (file,) = [file for file in metadata.files("motorbus") if str(file) == STUB_FILE]
    return ast.parse(Path(file.locate()).read_text())


def stub_classes(stub):
    return {node.name: node for node in stub.body if isinstance(node, ast.ClassDef)}


def test_stubs_are_installed_once_as_a_stub_only_package():
    assert [str(file) for file in metadata.files("motorbus") if file.suffix == ".pyi"] == [STUB_FILE]


def test_stub_lists_the_module_classes_in_order(stub):
    (all_assignment,) = [node for node in stub.body if isinstance(node, ast.Assign)]
    assert ast.literal_eval(all_assignment.value) == motorbus.__all__


@pytest.mark.parametrize("name", motorbus.__all__)
def test_stub_of_each_class_has_exactly_its_methods_and_parameters(stub, name):
    cls = getattr(motorbus, name)
    methods = {node.name: node for node in stub_classes(stub)[name].body if isinstance(node, ast.FunctionDef)}
    assert set(methods) - {"__new__"} == {m for m in dir(cls) if not m.startswith("_")}
    for method_name, node in methods.items():
        expected = inspect.signature(cls if method_name == "__new__" else getattr(cls, method_name))
        parameters = [argument.arg for argument in node.args.args[1:]]
        assert parameters == [p for p in expected.parameters if p not in ("self", "$self")]


CORRECT_USE = """\
from typing import assert_type

from motorbus import Xl330PyController

bus = Xl330PyController("/dev/ttyUSB0", 1_000_000, 0.1)
assert_type(bus, Xl330PyController)
if bus.ping(1):
    positions: list[float] = bus.sync_read_present_position([1, 2])
"""

TUPLE_IDS = """\
from motorbus import Xl330PyController

bus = Xl330PyController("/dev/ttyUSB0", 1_000_000, 0.1)
bus.sync_read_present_position((1, 2))
"""


@pytest.fixture(scope="module")
def type_checks(tmp_path_factory):
    """stubtest on the installed module and mypy --strict on two scripts, run side by side (a cold
    mypy takes seconds) in a fresh directory, where each keeps its own cache apart from other runs'."""
    directory = tmp_path_factory.mktemp("type_checks")
    (directory / "correct_use.py").write_text(CORRECT_USE)
    (directory / "tuple_ids.py").write_text(TUPLE_IDS)
    commands = {
        "stubtest": ["-m", "mypy.stubtest", "motorbus"],
        "mypy": ["-m", "mypy", "--strict", "--cache-dir", "mypy-cache", "correct_use.py", "tuple_ids.py"],
    }
    runs = {
        name: subprocess.Popen([sys.executable, *arguments], cwd=directory, text=True,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        for name, arguments in commands.items()
    }
    return {name: (run.communicate(timeout=300)[0], run.returncode) for name, run in runs.items()}


def test_stubtest_finds_the_stubs_and_they_match_the_module(type_checks):
    output, returncode = type_checks["stubtest"]
    assert returncode == 0, output


def test_mypy_strict_accepts_a_correct_script_and_reports_a_tuple_of_ids(type_checks):
    output, returncode = type_checks["mypy"]
    errors = [line for line in output.splitlines() if ": error: " in line]
    assert returncode == 1 and len(errors) == 1, output
    assert re.fullmatch(r'tuple_ids\.py:4: error: Argument 1 to "sync_read_present_position" .*'
                        r'"tuple\[int, int\]"; expected "list\[int\]"  \[arg-type\]', errors[0]), output
