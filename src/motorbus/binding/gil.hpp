#pragma once

#include "motorbus/binding/python.hpp"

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

}  // namespace motorbus::binding
