/*
 * Exposes the SM40BL Python class, built by controller::python_class from kSm40Bl.
 */
#include "motorbus/servo/feetech/sm40bl.hpp"

#include "motorbus/servo/classes.hpp"
#include "motorbus/servo/controller.hpp"

namespace motorbus {

PyTypeObject* sm40bl_class() { return controller::python_class<kSm40Bl>(); }

}  // namespace motorbus
