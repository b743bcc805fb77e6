// Converting Python arguments to C++ values. Each extractor returns false with
// the Python exception set; none knows which argument it is converting.
#pragma once

#include <cstdint>
#include <string>

#include "motorbus/binding/python.hpp"
#include "motorbus/small_vector.hpp"

namespace motorbus::binding {

bool extract(PyObject* object, uint8_t& out);
bool extract(PyObject* object, uint16_t& out);
bool extract(PyObject* object, int16_t& out);
bool extract(PyObject* object, uint32_t& out);
bool extract(PyObject* object, int32_t& out);
bool extract(PyObject* object, float& out);
bool extract(PyObject* object, double& out);
// Exactly True or False, or a numpy boolean; an int is refused.
bool extract(PyObject* object, bool& out);
// A str as UTF-8 text.
bool extract(PyObject* object, std::string& out);

// A float that is neither NaN nor infinite, else ValueError.
bool extract_finite(PyObject* object, double& out);

// The bytes of a bytes or bytearray object, or of any sequence of integers 0 to 255.
bool extract_byte_sequence(PyObject* object, Bytes& out);

// A list (or a subclass of list), else TypeError.
bool check_list(PyObject* object);

// Calls `visit(item)` on each element of a list that passed check_list, in
// order, until one returns false. An exact list is re-read at every step, since
// an element's __index__ may change it; a subclass is iterated, so that its own
// __iter__ is honoured.
template <class Visit>
bool for_each_item(PyObject* list, Visit&& visit) {
    if (PyList_CheckExact(list)) {
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) {
#if PY_VERSION_HEX >= 0x030D0000
            PyObject* item = PyList_GetItemRef(list, i);  // safe without the GIL too
            if (item == nullptr) return false;
#else
            PyObject* item = Py_NewRef(PyList_GET_ITEM(list, i));
#endif
            bool ok = visit(item);
            Py_DECREF(item);
            if (!ok) return false;
        }
        return true;
    }
    PyObject* iterator = PyObject_GetIter(list);
    if (iterator == nullptr) return false;
    bool ok = true;
    while (PyObject* item = PyIter_Next(iterator)) {
        ok = visit(item);
        Py_DECREF(item);
        if (!ok) break;
    }
    Py_DECREF(iterator);
    return ok && !PyErr_Occurred();
}

// Converts every element of a list that passed check_list, in order.
template <class T, size_t N, class Extract>
bool extract_elements(PyObject* list, SmallVector<T, N>& out, Extract&& extract_one) {
    out.clear();
    return for_each_item(list, [&](PyObject* item) {
        T value;
        if (!extract_one(item, value)) return false;
        out.push_back(value);
        return true;
    });
}

template <class T, size_t N>
bool extract_elements(PyObject* list, SmallVector<T, N>& out) {
    return extract_elements(list, out, [](PyObject* item, T& value) { return extract(item, value); });
}

PyObject* to_python(uint8_t value);
PyObject* to_python(uint16_t value);
PyObject* to_python(int16_t value);
PyObject* to_python(uint32_t value);
PyObject* to_python(int32_t value);
PyObject* to_python(float value);
PyObject* to_python(double value);
PyObject* to_python(bool value);

// A new list holding the converted values.
template <class Values, class ToPython>
PyObject* list_of(const Values& values, ToPython&& to_python_one) {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(std::size(values)));
    if (list == nullptr) return nullptr;
    Py_ssize_t i = 0;
    for (const auto& value : values) {
        PyObject* item = to_python_one(value);
        if (item == nullptr) {
            Py_DECREF(list);
            return nullptr;
        }
        PyList_SET_ITEM(list, i++, item);
    }
    return list;
}

template <class Values>
PyObject* list_of(const Values& values) {
    return list_of(values, [](const auto& value) { return to_python(value); });
}

}  // namespace motorbus::binding
