/*
 * Turns C++ errors and argument failures into pending Python exceptions, and reads pending ones
 * back as objects or text. take_exception and restore_exception hide the interpreter's two
 * exception APIs: the single-object one from 3.12 and the type/value/traceback triple before it.
 * prefix_argument_type_error and raise_from_pending use them to take a pending exception, rewrite
 * or chain it, and make it pending again.
 */
#include "motorbus/binding/errors.hpp"

#include <cstdio>

namespace motorbus::binding {

namespace {

// Falls back to a fixed text and clears the lookup's error, so asking for a name never leaves an
// exception of its own pending.
std::string type_qualified_name(PyTypeObject* type) {
    PyObject* name = PyType_GetQualName(type);
    if (name == nullptr) {
        PyErr_Clear();
        return "<failed to extract type name>";
    }
    const char* text = PyUnicode_AsUTF8(name);
    std::string result = text != nullptr ? text : "<failed to extract type name>";
    if (text == nullptr) PyErr_Clear();
    Py_DECREF(name);
    return result;
}

// The pending exception as one object (a new reference), or nullptr.
PyObject* take_exception() {
#if PY_VERSION_HEX >= 0x030C0000
    return PyErr_GetRaisedException();
#else
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    if (type == nullptr) return nullptr;
    // Normalizing turns a bare type or a non-instance value into an exception instance. The
    // traceback is then attached to it, so one object carries all three.
    PyErr_NormalizeException(&type, &value, &traceback);
    if (traceback != nullptr) PyException_SetTraceback(value, traceback);
    Py_XDECREF(type);
    Py_XDECREF(traceback);
    return value;
#endif
}

// Makes `exception` pending again; steals the reference.
void restore_exception(PyObject* exception) {
#if PY_VERSION_HEX >= 0x030C0000
    PyErr_SetRaisedException(exception);
#else
    // PyErr_Restore steals all three references, which is why the type gets a new one; the
    // traceback getter already returns a new reference.
    PyErr_Restore(Py_NewRef(reinterpret_cast<PyObject*>(Py_TYPE(exception))), exception,
                  PyException_GetTraceback(exception));
#endif
}

PyObject* internal_error_type() {
    // Created once and kept for the life of the process, like the classes.
    static PyObject* type = PyErr_NewExceptionWithDoc(
        "motorbus.InternalError", "A broken invariant inside motorbus.", PyExc_BaseException, nullptr);
    return type;
}

}  // namespace

PyObject* raise(PyObject* type, const std::string& text) {
    // If building the message fails, that failure stays pending instead. Either way nullptr comes
    // back, so callers can return it directly.
    PyObject* message = PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
    if (message == nullptr) return nullptr;
    PyErr_SetObject(type, message);
    Py_DECREF(message);
    return nullptr;
}

PyObject* raise(const Error& error) {
    // The signal handler's own exception stands alone.
    if (error.kind == ErrorKind::Interrupted && PyErr_Occurred()) return nullptr;
    // Only InvalidArgument maps to ValueError; every other class becomes RuntimeError.
    PyObject* type = error.error_class() == ErrorClass::InvalidArgument ? PyExc_ValueError : PyExc_RuntimeError;
    return raise(type, error.describe());
}

std::string not_an_instance_text(PyObject* object, std::string_view expected) {
    std::string text = "'";
    if (object == Py_None) {
        text += "None' is not";
    } else {
        text += type_qualified_name(Py_TYPE(object));
        text += "' object is not";
    }
    text += " an instance of '";
    text += expected;
    text += "'";
    return text;
}

PyObject* raise_not_an_instance(PyObject* object, std::string_view expected) {
    return raise(PyExc_TypeError, not_an_instance_text(object, expected));
}

void prefix_argument_type_error(const char* name) {
    PyObject* original = take_exception();
    if (original == nullptr) return;
    if (Py_TYPE(original) != reinterpret_cast<PyTypeObject*>(PyExc_TypeError)) {
        restore_exception(original);
        return;
    }
    // %S inserts str(original), giving e.g. "argument 'speed': an integer is required". The
    // original's traceback is not carried over.
    PyObject* prefixed = PyUnicode_FromFormat("argument '%s': %S", name, original);
    PyObject* replacement = prefixed ? PyObject_CallOneArg(PyExc_TypeError, prefixed) : nullptr;
    Py_XDECREF(prefixed);
    // If the replacement cannot be built, the original is dropped and the failure that stopped it
    // is what stays pending.
    if (replacement == nullptr) {
        Py_DECREF(original);
        return;
    }
    if (PyObject* cause = PyException_GetCause(original)) PyException_SetCause(replacement, cause);  // steals
    Py_DECREF(original);
    restore_exception(replacement);
}

PyObject* raise_from_pending(PyObject* type, const std::string& text) {
    PyObject* cause = take_exception();
    raise(type, text);
    if (cause == nullptr) return nullptr;
    // The new exception is taken back out only to attach the cause, then made pending again.
    PyObject* raised = take_exception();
    if (raised != nullptr) {
        PyException_SetCause(raised, cause);  // steals the reference
        restore_exception(raised);
    } else {
        Py_DECREF(cause);
    }
    return nullptr;
}

std::string take_exception_text() {
    PyObject* exception = take_exception();
    if (exception == nullptr) return "unknown error";
    std::string text = type_qualified_name(Py_TYPE(exception));
    if (PyObject* message = PyObject_Str(exception)) {
        if (const char* utf8 = PyUnicode_AsUTF8(message)) {
            text += ": ";
            text += utf8;
        }
        Py_DECREF(message);
    }
    // Clears anything str() or the UTF-8 conversion raised, so the call returns with nothing
    // pending.
    PyErr_Clear();
    Py_DECREF(exception);
    return text;
}

PyObject* raise_internal_error(const std::string& message) {
    // Also printed, so the text is seen even when a handler swallows the exception.
    std::fprintf(stderr, "motorbus: internal error: %s\n", message.c_str());
    PyObject* type = internal_error_type();
    if (type == nullptr) return nullptr;
    return raise(type, message);
}

}  // namespace motorbus::binding
