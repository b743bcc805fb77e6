/*
 * Sends the library's log records to Python's logging package. Each call takes the GIL, finds the
 * logging.Logger named after the target in a cache dict, and either asks isEnabledFor or builds a
 * record with makeRecord and passes it to handle. Any Python error raised along the way is
 * cleared, so logging never leaves an exception behind. install_python_log_bridge imports logging
 * and installs the bridge once.
 */
#include "motorbus/module/log_bridge.hpp"

#include <string>

#include "motorbus/binding/errors.hpp"
#include "motorbus/log.hpp"

namespace motorbus {

namespace {

int python_level(log::Level level) {
    switch (level) {
        // These are the numeric values of logging's ERROR, WARNING and INFO; Debug and Trace both
        // map to DEBUG, 10.
        case log::Level::Error: return 40;
        case log::Level::Warn: return 30;
        case log::Level::Info: return 20;
        default: return 10;
    }
}

class PythonLogBridge final : public log::Logger {
public:
    // If PyDict_New fails, loggers_ stays null and logger_for returns null, so the bridge reports
    // nothing as enabled and logs nothing.
    explicit PythonLogBridge(PyObject* logging) : logging_(logging), loggers_(PyDict_New()) {}

    bool enabled(log::Level level, std::string_view target) override {
        PyGILState_STATE gil = PyGILState_Ensure();
        PyObject* logger = logger_for(target);
        bool on = logger != nullptr && call_is_enabled(logger, level);
        // The caller may not be Python code, so a failed lookup or isEnabledFor must not leave an
        // exception pending.
        PyErr_Clear();
        PyGILState_Release(gil);
        return on;
    }

    void record(log::Level level, std::string_view target, std::string_view message) override {
        PyGILState_STATE gil = PyGILState_Ensure();
        if (PyObject* logger = logger_for(target)) {
            PyObject* record = PyObject_CallMethod(logger, "makeRecord", "s#is#is#OO", target.data(),
                                                   static_cast<Py_ssize_t>(target.size()), python_level(level),
                                                   "", Py_ssize_t{0}, 0, message.data(),
                                                   static_cast<Py_ssize_t>(message.size()), Py_None, Py_None);
            if (record != nullptr) Py_XDECREF(PyObject_CallMethod(logger, "handle", "O", record));
            Py_XDECREF(record);
        }
        PyErr_Clear();
        PyGILState_Release(gil);
    }

private:
    // A borrowed reference to the cached logging.getLogger(target).
    PyObject* logger_for(std::string_view target) {
        if (loggers_ == nullptr) return nullptr;
        PyObject* key = PyUnicode_FromStringAndSize(target.data(), static_cast<Py_ssize_t>(target.size()));
        if (key == nullptr) return nullptr;
        // A null result with no error set means the target has no cached logger yet.
        PyObject* logger = PyDict_GetItemWithError(loggers_, key);
        if (logger == nullptr && !PyErr_Occurred()) {
            logger = PyObject_CallMethod(logging_, "getLogger", "O", key);
            if (logger != nullptr) {
                PyDict_SetItem(loggers_, key, logger);
                Py_DECREF(logger);  // the cache keeps it alive
            }
        }
        Py_DECREF(key);
        return logger;
    }

    static bool call_is_enabled(PyObject* logger, log::Level level) {
        PyObject* answer = PyObject_CallMethod(logger, "isEnabledFor", "i", python_level(level));
        // An error from PyObject_IsTrue, which returns -1, counts as disabled.
        bool on = answer != nullptr && PyObject_IsTrue(answer) == 1;
        Py_XDECREF(answer);
        return on;
    }

    PyObject* logging_;  // kept for the life of the process, as the bridge is
    PyObject* loggers_;
};

}  // namespace

bool install_python_log_bridge() {
    // Any logger already installed counts as success, whether or not it is this bridge.
    if (log::installed()) return true;
    PyObject* logging = PyImport_ImportModule("logging");
    if (logging == nullptr) {
        binding::raise_internal_error("Failed to initialize python logging: " + binding::take_exception_text());
        return false;
    }
    // The result is not checked: a bridge that loses to a logger installed in the meantime is
    // dropped, and the call still succeeds.
    log::install(std::make_unique<PythonLogBridge>(logging));
    return true;
}

}  // namespace motorbus
