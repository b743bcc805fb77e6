/*
 * Returns the Python type object that controller::python_class builds for the kAx model.
 */
#include "motorbus/servo/dynamixel/ax.hpp"

#include "motorbus/servo/classes.hpp"
#include "motorbus/servo/controller.hpp"

namespace motorbus {

PyTypeObject* ax_class() { return controller::python_class<kAx>(); }

}  // namespace motorbus
