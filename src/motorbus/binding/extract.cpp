/*
 * Converts Python objects to the C++ types the bindings accept and back, matching the
 * interpreter's own exception types and texts where it has them. Integers pass through __index__
 * and then range checks, and floats through the float protocol with a bounded narrowing to single
 * precision. Booleans are accepted only as True, False or a numpy boolean, and byte sequences come
 * from bytes, bytearray or any sequence of small integers. On failure an extractor may leave `out`
 * partly written. The to_python functions return new references, or nullptr with an exception set.
 */
#include "motorbus/binding/extract.hpp"

#include <cfloat>
#include <cmath>
#include <limits>

#include "motorbus/binding/errors.hpp"

namespace motorbus::binding {

namespace {

constexpr const char* kOutOfRange = "out of range integral type conversion attempted";
// What the interpreter says when an int does not fit a 32-bit C long.
constexpr const char* kTooLargeForLong = "Python int too large to convert to C long";

// Integers up to 32 bits go through a signed 32-bit conversion first, so that
// what does not fit there gets the interpreter's wording, and what fits there
// but not in T gets ours.
template <class T>
bool extract_narrow_integer(PyObject* object, T& out) {
    PyObject* index = PyNumber_Index(object);  // an __index__ failure passes unchanged
    if (index == nullptr) return false;
    int overflow = 0;
    // index is always an int here, so the only failure left is the overflow flag for values beyond
    // long long.
    long long value = PyLong_AsLongLongAndOverflow(index, &overflow);
    Py_DECREF(index);
    if (overflow != 0) {
        raise(PyExc_OverflowError, kTooLargeForLong);
        return false;
    }
    // For uint16_t, 70000 passes this check and fails the next one with our wording, while
    // 3000000000 fails here with the interpreter's.
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
        raise(PyExc_OverflowError, kTooLargeForLong);
        return false;
    }
    if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max()) {
        raise(PyExc_OverflowError, kOutOfRange);
        return false;
    }
    out = static_cast<T>(value);
    return true;
}

// Rounds to the nearest float, beyond the largest to infinity: a plain cast of
// a double outside the float range is undefined.
float nearest_float(double value) {
    constexpr double kLargest = std::numeric_limits<float>::max();
    // The midpoint between FLT_MAX and 2^128. Under round-to-nearest a double at or above it
    // rounds to infinity and one below it to FLT_MAX, so 3.5e38 gives infinity.
    constexpr double kHalfwayToInfinity = 0x1.ffffffp127;
    double magnitude = std::fabs(value);
    if (!(magnitude > kLargest)) return static_cast<float>(value);  // in range, or NaN
    float bound = magnitude >= kHalfwayToInfinity ? std::numeric_limits<float>::infinity() : FLT_MAX;
    return std::signbit(value) ? -bound : bound;
}

// numpy's boolean scalar, known by its module and name rather than by import,
// so that numpy stays optional.
bool is_numpy_bool_type(PyTypeObject* type) {
    // Any failure to read the module or the name counts as not a numpy boolean, with its error
    // cleared.
    PyObject* module = PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__module__");
    if (module == nullptr) {
        PyErr_Clear();
        return false;
    }
    bool in_numpy = PyUnicode_Check(module) && PyUnicode_CompareWithASCIIString(module, "numpy") == 0;
    Py_DECREF(module);
    if (!in_numpy) return false;
    PyObject* name = PyType_GetName(type);
    if (name == nullptr) {
        PyErr_Clear();
        return false;
    }
    // Both spellings of the scalar type's name are accepted.
    bool is_bool = PyUnicode_CompareWithASCIIString(name, "bool_") == 0 || PyUnicode_CompareWithASCIIString(name, "bool") == 0;
    Py_DECREF(name);
    return is_bool;
}

bool extract_numpy_bool(PyObject* object, bool& out) {
    PyTypeObject* type = Py_TYPE(object);
    // Calls the type's nb_bool slot directly; a negative result means it raised.
    inquiry truth = type->tp_as_number != nullptr ? type->tp_as_number->nb_bool : nullptr;
    if (truth == nullptr) {
        PyErr_Format(PyExc_TypeError, "object of type '%S' does not define a '__bool__' conversion",
                     reinterpret_cast<PyObject*>(type));
        return false;
    }
    int result = truth(object);
    if (result < 0) return false;
    out = result == 1;
    return true;
}

}  // namespace

bool extract(PyObject* object, uint8_t& out) { return extract_narrow_integer(object, out); }
bool extract(PyObject* object, uint16_t& out) { return extract_narrow_integer(object, out); }
bool extract(PyObject* object, int16_t& out) { return extract_narrow_integer(object, out); }
bool extract(PyObject* object, int32_t& out) { return extract_narrow_integer(object, out); }

bool extract(PyObject* object, uint32_t& out) {
    PyObject* index = PyNumber_Index(object);
    if (index == nullptr) return false;
    // Negative values and values past unsigned long long raise the interpreter's OverflowError
    // here; values from 2^32 up get ours below.
    unsigned long long value = PyLong_AsUnsignedLongLong(index);
    Py_DECREF(index);
    // -1 is also a valid result of the conversion, so only a pending exception marks failure.
    if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return false;
    if (value > std::numeric_limits<uint32_t>::max()) {
        raise(PyExc_OverflowError, kOutOfRange);
        return false;
    }
    out = static_cast<uint32_t>(value);
    return true;
}

bool extract(PyObject* object, double& out) {
    // Exact floats are read directly. Anything else goes through PyFloat_AsDouble, which also
    // accepts objects with __float__ or __index__ and, like the line above, signals failure as
    // -1.0 with an exception pending.
    out = PyFloat_CheckExact(object) ? PyFloat_AS_DOUBLE(object) : PyFloat_AsDouble(object);
    return !(out == -1.0 && PyErr_Occurred());
}

bool extract(PyObject* object, float& out) {
    double value;
    if (!extract(object, value)) return false;
    out = nearest_float(value);
    return true;
}

bool extract_finite(PyObject* object, double& out) {
    if (!extract(object, out)) return false;
    if (std::isfinite(out)) return true;
    PyObject* message = PyUnicode_FromFormat("expected a finite number, got %R", object);
    if (message != nullptr) {
        PyErr_SetObject(PyExc_ValueError, message);
        Py_DECREF(message);
    }
    return false;
}

bool extract(PyObject* object, bool& out) {
    if (object == Py_True || object == Py_False) {
        out = object == Py_True;
        return true;
    }
    if (is_numpy_bool_type(Py_TYPE(object))) return extract_numpy_bool(object, out);
    raise_not_an_instance(object, "bool");
    return false;
}

bool extract(PyObject* object, std::string& out) {
    if (!PyUnicode_Check(object)) {
        raise_not_an_instance(object, "str");
        return false;
    }
    Py_ssize_t size = 0;
    // Fails for text the UTF-8 encoder rejects, such as lone surrogates. The size is used, so
    // embedded NULs are kept.
    const char* text = PyUnicode_AsUTF8AndSize(object, &size);
    if (text == nullptr) return false;
    out.assign(text, static_cast<size_t>(size));
    return true;
}

bool extract_byte_sequence(PyObject* object, Bytes& out) {
    out.clear();
    if (PyBytes_Check(object)) {
        out.append({reinterpret_cast<const uint8_t*>(PyBytes_AS_STRING(object)),
                    static_cast<size_t>(PyBytes_GET_SIZE(object))});
        return true;
    }
    if (PyByteArray_Check(object)) {
        out.append({reinterpret_cast<const uint8_t*>(PyByteArray_AS_STRING(object)),
                    static_cast<size_t>(PyByteArray_GET_SIZE(object))});
        return true;
    }
    // A str passes PySequence_Check, so it is refused here with its own message.
    if (PyUnicode_Check(object)) {
        raise(PyExc_TypeError, "a str cannot be extracted into a byte sequence");
        return false;
    }
    if (!PySequence_Check(object)) {
        raise_not_an_instance(object, "Sequence");
        return false;
    }
    // PySequence_Fast yields a list or tuple that can be indexed directly. Each item goes through
    // the uint8_t extractor, so 256 fails with OverflowError and the bytes converted so far remain
    // in `out`.
    PyObject* items = PySequence_Fast(object, "expected a sequence");
    if (items == nullptr) return false;
    bool ok = true;
    for (Py_ssize_t i = 0; ok && i < PySequence_Fast_GET_SIZE(items); ++i) {
        uint8_t byte;
        ok = extract(PySequence_Fast_GET_ITEM(items, i), byte);
        if (ok) out.push_back(byte);
    }
    Py_DECREF(items);
    return ok;
}

bool check_list(PyObject* object) {
    if (PyList_Check(object)) return true;
    raise_not_an_instance(object, "list");
    return false;
}

// uint32_t uses the unsigned constructor because a C long may be only 32 bits wide.
PyObject* to_python(uint8_t value) { return PyLong_FromLong(value); }
PyObject* to_python(uint16_t value) { return PyLong_FromLong(value); }
PyObject* to_python(int16_t value) { return PyLong_FromLong(value); }
PyObject* to_python(uint32_t value) { return PyLong_FromUnsignedLong(value); }
PyObject* to_python(int32_t value) { return PyLong_FromLong(value); }
PyObject* to_python(float value) { return PyFloat_FromDouble(value); }
PyObject* to_python(double value) { return PyFloat_FromDouble(value); }
PyObject* to_python(bool value) { return PyBool_FromLong(value); }

}  // namespace motorbus::binding
