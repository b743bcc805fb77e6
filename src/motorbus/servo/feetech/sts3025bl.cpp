/*
 * Exposes the STS3025BL Python class, built by controller::python_class from kSts3025Bl.
 */
#include "motorbus/servo/feetech/sts3025bl.hpp"

#include "motorbus/servo/classes.hpp"
#include "motorbus/servo/controller.hpp"

namespace motorbus {

PyTypeObject* sts3025bl_class() { return controller::python_class<kSts3025Bl>(); }

}  // namespace motorbus
