/*
 * Returns the Python type object that controller::python_class builds for the kXl430 model.
 */
#include "motorbus/servo/dynamixel/xl430.hpp"

#include "motorbus/servo/classes.hpp"
#include "motorbus/servo/controller.hpp"

namespace motorbus {

PyTypeObject* xl430_class() { return controller::python_class<kXl430>(); }

}  // namespace motorbus
