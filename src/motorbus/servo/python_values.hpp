// Register values in their Python forms: numbers, the classes' own Pid
// objects, and dicts for the composite values. A tag carries the model, so
// that each controller class reaches its own Pid class.
#pragma once

#include <cstring>
#include <string>

#include "motorbus/binding/classes.hpp"
#include "motorbus/binding/errors.hpp"
#include "motorbus/binding/extract.hpp"
#include "motorbus/servo/codecs.hpp"
#include "motorbus/servo/model.hpp"

namespace motorbus {

template <const Model& M>
struct ModelTag {};

inline bool extract(PyObject* object, FiniteDouble& out) { return binding::extract_finite(object, out.value); }

template <class T, const Model& M>
bool extract_value(PyObject* object, T& out, ModelTag<M>) {
    using binding::extract;
    return extract(object, out);
}

template <class T, const Model& M>
PyObject* value_to_python(const T& value, ModelTag<M>) {
    return binding::to_python(value);
}

// ----- Pid ------------------------------------------------------------------

template <size_t N>
struct PidObject {
    PyObject_HEAD
    PidGains<N> gains;
};

// The "Pid" class of one controller class: no constructor and no attributes;
// its objects come from reads and go back to writes of the same class.
template <const Model& M, size_t N>
PyTypeObject* pid_class() {
    static PyTypeObject* type = nullptr;
    if (type == nullptr)
        type = binding::build_class({.name = "Pid",
                                     .doc = "Wrapper for PID gains.",
                                     .instance_size = sizeof(PidObject<N>),
                                     .create = nullptr,
                                     .destroy = nullptr,
                                     .methods = nullptr});
    return type;
}

template <size_t N, const Model& M>
bool extract_value(PyObject* object, PidGains<N>& out, ModelTag<M>) {
    PyTypeObject* type = pid_class<M, N>();
    if (type == nullptr) return false;
    if (!PyObject_TypeCheck(object, type)) {
        binding::raise_not_an_instance(object, "Pid");
        return false;
    }
    out = reinterpret_cast<PidObject<N>*>(object)->gains;
    return true;
}

template <size_t N, const Model& M>
PyObject* value_to_python(const PidGains<N>& value, ModelTag<M>) {
    PyTypeObject* type = pid_class<M, N>();
    PyObject* object = type != nullptr ? binding::allocate_instance(type) : nullptr;
    if (object != nullptr) reinterpret_cast<PidObject<N>*>(object)->gains = value;
    return object;
}

// ----- records: taken by attribute, returned as dicts -----------------------

template <class T, const RecordLayout& L, const Model& M>
bool extract_value(PyObject* object, Record<T, L>& out, ModelTag<M> tag) {
    for (size_t i = 0; i < L.count; ++i) {
        PyObject* field = PyObject_GetAttrString(object, L.fields[i].data());
        if (field == nullptr) return false;
        bool ok = extract_value(field, out.values[i], tag);
        Py_DECREF(field);
        if (!ok) {
            std::string text = "failed to extract field ";
            text += L.name;
            text += ".";
            text += L.fields[i];
            binding::raise_from_pending(PyExc_TypeError, text);
            return false;
        }
    }
    return true;
}

template <class T, const RecordLayout& L, const Model& M>
PyObject* value_to_python(const Record<T, L>& value, ModelTag<M> tag) {
    PyObject* dict = PyDict_New();
    for (size_t i = 0; dict != nullptr && i < L.count; ++i) {
        PyObject* item = value_to_python(value.values[i], tag);
        if (item == nullptr || PyDict_SetItemString(dict, L.fields[i].data(), item) < 0) Py_CLEAR(dict);
        Py_XDECREF(item);
    }
    return dict;
}

template <class Positions, const Model& M>
PyObject* value_to_python(const FullState<Positions>& value, ModelTag<M> tag) {
    PyObject* position = value_to_python(value.position, tag);
    if (position == nullptr) return nullptr;
    PyObject* dict = Py_BuildValue("{sN}", "position", position);
    return dict;
}

}  // namespace motorbus
