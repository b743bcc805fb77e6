// Register values in their Python forms: numbers, the classes' own Pid
// objects, and dicts for the composite values. A tag carries the model, so
// that each controller class reaches its own Pid class.
#pragma once

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "motorbus/binding/classes.hpp"
#include "motorbus/binding/errors.hpp"
#include "motorbus/binding/extract.hpp"
#include "motorbus/binding/gil.hpp"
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

// A Python object made on first use and kept for the life of the process. A
// thread that finds another one making it waits detached from the interpreter:
// waiting attached could deadlock on the interpreter lock (if the maker lets it
// go) or with a free-threaded interpreter's stop-the-world pauses. A failed
// making leaves its exception set and is tried again by the next use.
template <class T>
class MadeOnce {
public:
    template <class Make>
    T* get(Make&& make) {
        if (T* made = object_.load(std::memory_order_acquire)) return made;
        std::unique_lock lock(mutex_, std::defer_lock);
        {
            binding::GilReleased detached;
            lock.lock();
        }
        T* made = object_.load(std::memory_order_relaxed);
        if (made == nullptr) {
            made = make();
            object_.store(made, std::memory_order_release);
        }
        return made;
    }

private:
    std::mutex mutex_;
    std::atomic<T*> object_{nullptr};
};

// ----- Pid ------------------------------------------------------------------

template <size_t N>
struct PidObject {
    PyObject_HEAD
    Pid<N> gains;
};

// The "Pid" class of one controller class: no constructor and no attributes;
// its objects come from reads and go back to writes of the same class.
template <const Model& M, size_t N>
PyTypeObject* pid_class() {
    static MadeOnce<PyTypeObject> type;
    return type.get([] {
        return binding::build_class({.name = "Pid",
                                     .doc = "Wrapper for PID gains.",
                                     .instance_size = sizeof(PidObject<N>),
                                     .create = nullptr,
                                     .destroy = nullptr,
                                     .methods = nullptr});
    });
}

template <size_t N, const Model& M>
bool extract_value(PyObject* object, Pid<N>& out, ModelTag<M>) {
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
PyObject* value_to_python(const Pid<N>& value, ModelTag<M>) {
    PyTypeObject* type = pid_class<M, N>();
    PyObject* object = type != nullptr ? binding::allocate_instance(type) : nullptr;
    if (object != nullptr) reinterpret_cast<PidObject<N>*>(object)->gains = value;
    return object;
}

// ----- records: taken by attribute, returned as dicts -----------------------

// The attribute name of a layout's field i, interned, so that a lookup makes no string.
template <const RecordLayout& L>
PyObject* field_name(size_t i) {
    static MadeOnce<PyObject> names[L.count];
    return names[i].get([&] { return PyUnicode_InternFromString(L.fields[i].data()); });
}

template <class T, const RecordLayout& L, const Model& M>
bool extract_value(PyObject* object, Record<T, L>& out, ModelTag<M> tag) {
    for (size_t i = 0; i < L.count; ++i) {
        PyObject* name = field_name<L>(i);
        if (name == nullptr) return false;
        PyObject* field = PyObject_GetAttr(object, name);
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
