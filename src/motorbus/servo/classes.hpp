// The Python class of each model, built on first use.
#pragma once

#include "motorbus/binding/python.hpp"

namespace motorbus {

PyTypeObject* ax_class();
PyTypeObject* xl330_class();
PyTypeObject* sm40bl_class();

}  // namespace motorbus
