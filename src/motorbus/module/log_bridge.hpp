#pragma once

#include "motorbus/binding/python.hpp"

namespace motorbus {

// Routes the library's log facade to Python's logging package. Installs once
// per process; later calls find it in place. False with an exception set on failure.
bool install_python_log_bridge();

}  // namespace motorbus
