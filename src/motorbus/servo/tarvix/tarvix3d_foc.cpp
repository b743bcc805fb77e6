/*
 * Exposes the Python class that the controller template builds from the Tarvix 3D FOC model.
 */
#include "motorbus/servo/tarvix/tarvix3d_foc.hpp"

#include "motorbus/servo/classes.hpp"
#include "motorbus/servo/controller.hpp"

namespace motorbus {

PyTypeObject* tarvix3d_foc_class() { return controller::python_class<kTarvix3dFoc>(); }

}  // namespace motorbus
