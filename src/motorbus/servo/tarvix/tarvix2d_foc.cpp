/*
 * Exposes the Tarvix 2-axis FOC Python class, built by controller::python_class from kTarvix2dFoc.
 */
#include "motorbus/servo/tarvix/tarvix2d_foc.hpp"

#include "motorbus/servo/classes.hpp"
#include "motorbus/servo/controller.hpp"

namespace motorbus {

PyTypeObject* tarvix2d_foc_class() { return controller::python_class<kTarvix2dFoc>(); }

}  // namespace motorbus
