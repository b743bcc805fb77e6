/*
 * Exposes the Tarvix 2-axis Brizel Python class, built by controller::python_class from
 * kTarvix2dBrizel.
 */
#include "motorbus/servo/tarvix/tarvix2d_brizel.hpp"

#include "motorbus/servo/classes.hpp"
#include "motorbus/servo/controller.hpp"

namespace motorbus {

PyTypeObject* tarvix2d_brizel_class() { return controller::python_class<kTarvix2dBrizel>(); }

}  // namespace motorbus
