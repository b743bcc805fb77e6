// Building a Python class from a name, a docstring and a method table.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "motorbus/binding/python.hpp"

namespace motorbus::binding {

using FastMethod = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);

// Owns the names and docstrings that the method table points into, for as
// long as the class lives (the life of the process).
class MethodTable {
public:
    void add(std::string name, std::string doc, FastMethod method);
    PyMethodDef* definitions();

private:
    std::deque<std::string> texts_;
    std::vector<PyMethodDef> definitions_;
};

// A class without `create` cannot be instantiated from Python.
struct ClassDescription {
    const char* name;
    const char* doc;
    size_t instance_size;
    newfunc create;
    destructor destroy;
    PyMethodDef* methods;
};

// A new class whose __module__ is "builtins"; nullptr with an exception set on failure.
PyTypeObject* build_class(const ClassDescription& description);

// Allocates an instance of `type`; the caller constructs its C++ payload in place.
PyObject* allocate_instance(PyTypeObject* type);
// Returns an instance's memory after its C++ payload was destroyed.
void free_instance(PyObject* self);

}  // namespace motorbus::binding
