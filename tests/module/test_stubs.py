"""The type stubs installed with the module describe exactly its classes."""

import ast
import inspect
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
