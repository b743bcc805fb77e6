"""The type stubs installed beside the module describe exactly its classes."""

import ast
import inspect
from pathlib import Path

import pytest

import motorbus


@pytest.fixture(scope="module")
def stub():
    path = Path(motorbus.__file__).with_name("motorbus.pyi")
    return ast.parse(path.read_text())


def stub_classes(stub):
    return {node.name: node for node in stub.body if isinstance(node, ast.ClassDef)}


def test_stub_lists_the_module_classes_in_order(stub):
    (all_assignment,) = [node for node in stub.body if isinstance(node, ast.Assign)]
    assert ast.literal_eval(all_assignment.value) == motorbus.__all__


@pytest.mark.parametrize("name", motorbus.__all__)
def test_stub_of_each_class_has_exactly_its_methods_and_parameters(stub, name):
    cls = getattr(motorbus, name)
    methods = {node.name: node for node in stub_classes(stub)[name].body if isinstance(node, ast.FunctionDef)}
    assert set(methods) - {"__init__"} == {m for m in dir(cls) if not m.startswith("_")}
    for method_name, node in methods.items():
        expected = inspect.signature(cls if method_name == "__init__" else getattr(cls, method_name))
        parameters = [argument.arg for argument in node.args.args[1:]]
        assert parameters == [p for p in expected.parameters if p not in ("self", "$self")]
