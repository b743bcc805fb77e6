/*
 * Returns the Python type object that controller::python_class builds for the kMx model.
 */
#include "motorbus/servo/dynamixel/mx.hpp"

#include "motorbus/servo/classes.hpp"
#include "motorbus/servo/controller.hpp"

namespace motorbus {

PyTypeObject* mx_class() { return controller::python_class<kMx>(); }

}  // namespace motorbus
