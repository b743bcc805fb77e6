// The one place that includes Python.h.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>
