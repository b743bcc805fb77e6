// The Python class of each model, built on first use.
#pragma once

#include "motorbus/binding/python.hpp"

namespace motorbus {

PyTypeObject* xl330_class();

}  // namespace motorbus
