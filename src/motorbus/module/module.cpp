// The extension module: multi-phase initialisation, whose execution step
// installs the log bridge and adds the controller classes.
#include <iterator>
#include <string>

#include "motorbus/binding/errors.hpp"
#include "motorbus/binding/gil.hpp"
#include "motorbus/binding/python.hpp"
#include "motorbus/module/log_bridge.hpp"
#include "motorbus/servo/classes.hpp"
#include "motorbus/servo/models.hpp"
#include "motorbus/signals.hpp"

namespace motorbus {

namespace {

using ClassGetter = PyTypeObject* (*)();

// In the order of kModels.
constexpr ClassGetter kClasses[] = {
    &ax_class,
    &mx_class,
    &xl320_class,
    &xl330_class,
    &xl430_class,
    &sm40bl_class,
    &sts3025bl_class,
    &sts3215_class,
    &scs0009_class,
    &tarvix2d_brizel_class,
    &tarvix2d_foc_class,
    &tarvix3d_brizel_class,
    &tarvix3d_foc_class,
};
// add_module_classes pairs the two tables by index. This keeps their lengths equal, but their
// order still has to match by hand.
static_assert(std::size(kClasses) == std::size(kModels));

bool append_to_all(PyObject* module, PyObject* name) {
    // A module with no __all__ gets a new empty list. Any error other than AttributeError is
    // passed on unchanged.
    PyObject* all = PyObject_GetAttrString(module, "__all__");
    if (all == nullptr) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return false;
        PyErr_Clear();
        all = PyList_New(0);
        if (all == nullptr || PyObject_SetAttrString(module, "__all__", all) < 0) {
            Py_XDECREF(all);
            return false;
        }
    }
    bool ok = false;
    // An existing __all__ that is not a list is refused rather than replaced.
    if (!PyList_Check(all)) {
        binding::raise_not_an_instance(all, "list");
    } else if (PyList_Append(all, name) < 0) {
        binding::raise_internal_error("could not append __name__ to __all__: " + binding::take_exception_text());
    } else {
        ok = true;
    }
    // Drops the reference taken by the lookup or by PyList_New; the module keeps its own.
    Py_DECREF(all);
    return ok;
}

bool add_class(PyObject* module, std::string_view class_name, ClassGetter get_class) {
    PyTypeObject* type = get_class();
    // A getter returns null when building its class failed; the failure is reported as a
    // RuntimeError naming that class.
    if (type == nullptr) {
        binding::raise_from_pending(PyExc_RuntimeError,
                                    "An error occurred while initializing class " + std::string(class_name));
        return false;
    }
    PyObject* name = PyUnicode_FromStringAndSize(class_name.data(), static_cast<Py_ssize_t>(class_name.size()));
    if (name == nullptr) return false;
    // The name is appended to __all__ first, and the attribute is set only if that succeeded.
    bool ok = append_to_all(module, name) &&
              PyObject_SetAttr(module, name, reinterpret_cast<PyObject*>(type)) == 0;
    Py_DECREF(name);
    return ok;
}

bool add_module_classes(PyObject* module) {
    for (size_t i = 0; i < std::size(kClasses); ++i)
        if (!add_class(module, kModels[i]->class_name, kClasses[i])) return false;
    return true;
}

int module_exec(PyObject* module) {
    return binding::guarded([&]() -> int {
        if (!PyModule_Check(module)) {
            binding::raise_not_an_instance(module, "module");
            return -1;
        }
        // The classes and the log bridge are shared by the whole process; another
        // interpreter must not reach them.
        if (PyInterpreterState_Get() != PyInterpreterState_Main()) {
            PyErr_SetString(PyExc_ImportError, "motorbus can only be imported in the main interpreter");
            return -1;
        }
        if (!install_python_log_bridge()) return -1;
        // From here on, an InterruptibleMutex wait broken by a signal runs Python's signal
        // handlers.
        set_signal_hook(&binding::run_signal_handlers);
        return add_module_classes(module) ? 0 : -1;
    });
}

// On Python 3.13 and later, the module declares that it does not need the GIL.
PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&module_exec)},
#if PY_VERSION_HEX >= 0x030D0000
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
#endif
    {0, nullptr},
};

// m_size 0 gives the module no per-module state; what it shares lives in process-wide objects.
PyModuleDef module_definition = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "motorbus",
    .m_doc = "",
    .m_size = 0,
    .m_methods = nullptr,
    .m_slots = module_slots,
    .m_traverse = nullptr,
    .m_clear = nullptr,
    .m_free = nullptr,
};

}  // namespace

}  // namespace motorbus

// Returns the definition only; the interpreter then creates the module and runs module_exec on it.
PyMODINIT_FUNC PyInit_motorbus() { return PyModuleDef_Init(&motorbus::module_definition); }
