/*
 * Exposes the STS3215 Python class, built by controller::python_class from kSts3215.
 */
#include "motorbus/servo/feetech/sts3215.hpp"

#include "motorbus/servo/classes.hpp"
#include "motorbus/servo/controller.hpp"

namespace motorbus {

PyTypeObject* sts3215_class() { return controller::python_class<kSts3215>(); }

}  // namespace motorbus
