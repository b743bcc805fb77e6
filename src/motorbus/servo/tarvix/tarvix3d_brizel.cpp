/*
 * Exposes the Tarvix 3-axis Brizel Python class, built by controller::python_class from
 * kTarvix3dBrizel.
 */
#include "motorbus/servo/tarvix/tarvix3d_brizel.hpp"

#include "motorbus/servo/classes.hpp"
#include "motorbus/servo/controller.hpp"

namespace motorbus {

PyTypeObject* tarvix3d_brizel_class() { return controller::python_class<kTarvix3dBrizel>(); }

}  // namespace motorbus
