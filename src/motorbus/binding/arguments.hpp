// Binding a call's positional and keyword arguments to named parameters.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "motorbus/binding/python.hpp"

namespace motorbus::binding {

struct Signature {
    // The function as error texts name it: "<owner>.<prefix><name>()".
    std::string_view owner;
    std::string_view prefix;
    std::string_view name;
    std::span<const char* const> parameters;
    size_t required;

    std::string function_name() const;
};

// Fills `slots` (one per parameter) with borrowed references, nullptr where an
// optional parameter was left out. On failure raises TypeError and returns false.
bool bind_arguments(const Signature& signature, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                    PyObject** slots);
// The same for a call that arrives as a tuple and a dict (a type's __new__).
bool bind_arguments(const Signature& signature, PyObject* args, PyObject* kwargs, PyObject** slots);

}  // namespace motorbus::binding
