#pragma once

#include "motorbus/binding/python.hpp"
#include "motorbus/error.hpp"

namespace motorbus::binding {

// Lets other Python threads run for the lifetime of this object, which must
// touch no Python object meanwhile. Restores the lock however the scope ends.
class GilReleased {
public:
    GilReleased() : state_(PyEval_SaveThread()) {}
    ~GilReleased() { PyEval_RestoreThread(state_); }
    GilReleased(const GilReleased&) = delete;
    GilReleased& operator=(const GilReleased&) = delete;

private:
    PyThreadState* state_;
};

// The signal hook of waits made without the interpreter lock: takes the lock
// briefly to run Python's signal handlers. A handler that raises ends the wait,
// its exception pending for the call to return.
inline Status run_signal_handlers() {
    PyGILState_STATE state = PyGILState_Ensure();
    bool raised = PyErr_CheckSignals() != 0;
    PyGILState_Release(state);
    if (raised) return Error{.kind = ErrorKind::Interrupted};
    return {};
}

}  // namespace motorbus::binding
