// Raising Python exceptions: the only place that knows the exception types.
#pragma once

#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "motorbus/binding/python.hpp"
#include "motorbus/error.hpp"

namespace motorbus::binding {

// Sets the exception for `error` and returns nullptr; an interruption keeps
// the exception its signal handler raised.
PyObject* raise(const Error& error);
PyObject* raise(PyObject* type, const std::string& text);

// "'tuple' object is not an instance of 'list'"; "'None' is not an instance of 'list'".
std::string not_an_instance_text(PyObject* object, std::string_view expected);
PyObject* raise_not_an_instance(PyObject* object, std::string_view expected);

// Replaces a pending TypeError (exactly that type) by "argument 'name': ..." that
// carries over the original's cause; any other pending exception is left as it is.
void prefix_argument_type_error(const char* name);

// Raises `type` with `text`, the pending exception (if any) as its cause.
PyObject* raise_from_pending(PyObject* type, const std::string& text);

// Clears the pending exception and returns "TypeName: message".
std::string take_exception_text();

// Raised for a broken invariant that has no Python-level answer; derives from
// BaseException so that handlers of ordinary exceptions do not swallow it.
PyObject* raise_internal_error(const std::string& message);

// Runs `body` so that no C++ exception ever reaches the interpreter. A failure
// returns what the C API expects with an exception set: null for an object,
// -1 for a status.
template <class Body>
auto guarded(Body&& body) noexcept -> decltype(body()) {
    using Result = decltype(body());
    try {
        return body();
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& failure) {
        raise_internal_error(failure.what());
    } catch (...) {
        raise_internal_error("unknown C++ exception");
    }
    if constexpr (std::is_same_v<Result, int>) {
        return -1;
    } else {
        return Result{};
    }
}

}  // namespace motorbus::binding
