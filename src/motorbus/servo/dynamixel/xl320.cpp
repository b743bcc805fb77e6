/*
 * Returns the Python type object that controller::python_class builds for the kXl320 model.
 */
#include "motorbus/servo/dynamixel/xl320.hpp"

#include "motorbus/servo/classes.hpp"
#include "motorbus/servo/controller.hpp"

namespace motorbus {

PyTypeObject* xl320_class() { return controller::python_class<kXl320>(); }

}  // namespace motorbus
