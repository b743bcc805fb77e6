/*
 * Binds a Python call's arguments to a Signature's parameters, raising TypeError in the
 * interpreter's own wording when they do not fit. Both bind_arguments overloads run the same steps
 * in order: positional arguments fill the leading slots and clear the rest, each keyword fills the
 * slot its name matches, and check_required then confirms that the first `required` slots are all
 * set.
 */
#include "motorbus/binding/arguments.hpp"

#include "motorbus/binding/errors.hpp"

namespace motorbus::binding {

namespace {

std::string count_text(size_t n) { return std::to_string(n); }

// Builds the message and always returns false, so callers can return its result directly. With 1
// of 3 parameters required and 4 given, the text reads "<name> takes from 1 to 3 positional
// arguments but 4 were given".
bool too_many_positional(const Signature& signature, size_t given) {
    size_t total = signature.parameters.size();
    std::string text = signature.function_name();
    if (signature.required < total)
        text += " takes from " + count_text(signature.required) + " to " + count_text(total);
    else
        text += " takes " + count_text(total);
    text += " positional arguments but " + count_text(given) + (given == 1 ? " was" : " were") + " given";
    raise(PyExc_TypeError, text);
    return false;
}

// 'a'; 'a' and 'b'; 'a', 'b', and 'c'
std::string quoted_list(std::span<const char* const> names) {
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += names.size() == 2 ? " and " : (i + 1 == names.size() ? ", and " : ", ");
        text += '\'';
        text += names[i];
        text += '\'';
    }
    return text;
}

// Collects the names of unset required slots in parameter order, at most eight; when more are
// missing, both the count and the list stop at eight.
bool check_required(const Signature& signature, PyObject** slots) {
    const char* missing[8];
    size_t count = 0;
    for (size_t i = 0; i < signature.required; ++i)
        if (slots[i] == nullptr && count < std::size(missing)) missing[count++] = signature.parameters[i];
    if (count == 0) return true;
    std::string text = signature.function_name();
    text += " missing " + count_text(count) + " required positional ";
    text += count == 1 ? "argument: " : "arguments: ";
    text += quoted_list(std::span<const char* const>(missing, count));
    raise(PyExc_TypeError, text);
    return false;
}

// Matches the keyword by a linear scan over the parameter names. If the slot is already set, by a
// positional argument or an earlier keyword, this yields the duplicate-value error.
bool bind_keyword(const Signature& signature, PyObject* key, PyObject* value, PyObject** slots) {
    for (size_t i = 0; i < signature.parameters.size(); ++i) {
        if (PyUnicode_CompareWithASCIIString(key, signature.parameters[i]) != 0) continue;
        if (slots[i] != nullptr) {
            raise(PyExc_TypeError, signature.function_name() + " got multiple values for argument '" +
                                       signature.parameters[i] + "'");
            return false;
        }
        slots[i] = value;
        return true;
    }
    // The key is formatted with %S as the Python object itself. If building the message fails,
    // that failure's exception is the one left pending.
    PyObject* message = PyUnicode_FromFormat("%s got an unexpected keyword argument '%S'",
                                             signature.function_name().c_str(), key);
    if (message != nullptr) {
        PyErr_SetObject(PyExc_TypeError, message);
        Py_DECREF(message);
    }
    return false;
}

bool bind_positional(const Signature& signature, PyObject* const* args, size_t nargs, PyObject** slots) {
    if (nargs > signature.parameters.size()) return too_many_positional(signature, nargs);
    // Writing every slot clears values left over from an earlier call; three parameters and one
    // argument give {args[0], nullptr, nullptr}.
    for (size_t i = 0; i < signature.parameters.size(); ++i) slots[i] = i < nargs ? args[i] : nullptr;
    return true;
}

}  // namespace

std::string Signature::function_name() const {
    return std::string(owner) + "." + std::string(prefix) + std::string(name) + "()";
}

bool bind_arguments(const Signature& signature, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                    PyObject** slots) {
    // PyVectorcall_NARGS strips the offset flag from nargs. The keyword values follow the
    // positional ones in `args`, so keyword k's value is args[positional + k].
    size_t positional = static_cast<size_t>(PyVectorcall_NARGS(nargs));
    if (!bind_positional(signature, args, positional, slots)) return false;
    Py_ssize_t keywords = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t k = 0; k < keywords; ++k)
        if (!bind_keyword(signature, PyTuple_GET_ITEM(kwnames, k), args[positional + k], slots)) return false;
    return check_required(signature, slots);
}

bool bind_arguments(const Signature& signature, PyObject* args, PyObject* kwargs, PyObject** slots) {
    if (!bind_positional(signature, &PyTuple_GET_ITEM(args, 0), PyTuple_GET_SIZE(args), slots)) return false;
    Py_ssize_t position = 0;
    PyObject *key, *value;
    while (kwargs != nullptr && PyDict_Next(kwargs, &position, &key, &value))
        if (!bind_keyword(signature, key, value, slots)) return false;
    return check_required(signature, slots);
}

}  // namespace motorbus::binding
