// The Python class of each model, built on first use.
#pragma once

#include "motorbus/binding/python.hpp"

namespace motorbus {

PyTypeObject* ax_class();
PyTypeObject* mx_class();
PyTypeObject* xl320_class();
PyTypeObject* xl330_class();
PyTypeObject* xl430_class();
PyTypeObject* sm40bl_class();
PyTypeObject* sts3025bl_class();
PyTypeObject* sts3215_class();
PyTypeObject* scs0009_class();
PyTypeObject* tarvix2d_brizel_class();
PyTypeObject* tarvix2d_foc_class();
PyTypeObject* tarvix3d_brizel_class();
PyTypeObject* tarvix3d_foc_class();

}  // namespace motorbus
