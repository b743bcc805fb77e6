/*
 * Returns the Python type object that controller::python_class builds for the kScs0009 model.
 */
#include "motorbus/servo/feetech/scs0009.hpp"

#include "motorbus/servo/classes.hpp"
#include "motorbus/servo/controller.hpp"

namespace motorbus {

PyTypeObject* scs0009_class() { return controller::python_class<kScs0009>(); }

}  // namespace motorbus
