/*
 * Returns the Python type object that controller::python_class builds for the kXl330 model.
 */
#include "motorbus/servo/dynamixel/xl330.hpp"

#include "motorbus/servo/classes.hpp"
#include "motorbus/servo/controller.hpp"

namespace motorbus {

PyTypeObject* xl330_class() { return controller::python_class<kXl330>(); }

}  // namespace motorbus
