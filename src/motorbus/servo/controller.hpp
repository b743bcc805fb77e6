// The controller template: one Python class per model, generated from its
// register table. Every method runs the same frame: bind and convert the
// arguments, then, without the interpreter lock and under the controller's
// mutex, one bus exchange and the decoding of its reply, then the Python
// result or exception.
#pragma once

#include <array>
#include <chrono>
#include <utility>

#include "motorbus/binding/arguments.hpp"
#include "motorbus/binding/classes.hpp"
#include "motorbus/binding/errors.hpp"
#include "motorbus/binding/extract.hpp"
#include "motorbus/binding/gil.hpp"
#include "motorbus/dynamixel_protocol/exchange.hpp"
#include "motorbus/interruptible_mutex.hpp"
#include "motorbus/register_values/little_endian.hpp"
#include "motorbus/servo/buses.hpp"
#include "motorbus/servo/codecs.hpp"
#include "motorbus/servo/model.hpp"
#include "motorbus/servo/python_values.hpp"
#include "motorbus/serial/port_timeout.hpp"
#include "motorbus/serial/serial_port.hpp"

namespace motorbus {

namespace controller {

// Feetech models get the Feetech state; every other family, both Dynamixel versions included, gets
// the Dynamixel state.
template <Family F>
using BusOf = std::conditional_t<F == Family::Feetech, FeetechControllerState, DxlControllerState>;

// The Python instance layout: PyObject_HEAD comes first so that a PyObject* and an Object* can be
// cast into each other. create builds mutex and bus in place and destroy ends them by hand, in
// that order.
template <class Bus>
struct Object {
    PyObject_HEAD
    InterruptibleMutex mutex;
    Bus bus;
};

template <const Model& M>
using ObjectOf = Object<BusOf<M.family>>;

// One slot per model, null until python_class builds the class; check_self compares instances
// against it.
template <const Model& M>
PyTypeObject*& type_slot() {
    static PyTypeObject* type = nullptr;
    return type;
}

// Converts a named argument; a TypeError gets the argument's name in front.
template <class T>
bool extract_argument(PyObject* object, const char* name, T& out) {
    using binding::extract;
    // On failure a Python error is already set; the prefix only rewrites it so that the message
    // names the argument.
    if (extract(object, out)) return true;
    binding::prefix_argument_type_error(name);
    return false;
}

// Checked before the elements are taken, so that a value that is not a list fails with the
// argument's name rather than with an element's error.
inline bool check_list_argument(PyObject* object, const char* name) {
    if (binding::check_list(object)) return true;
    binding::prefix_argument_type_error(name);
    return false;
}

template <const Model& M>
bool check_self(PyObject* self) {
    // Methods receive self as the caller gives it, so it may be of another type; every entry
    // checks it before on_bus casts it.
    if (PyObject_TypeCheck(self, type_slot<M>())) return true;
    binding::raise_not_an_instance(self, M.class_name);
    return false;
}

// Runs `exchange` on the controller's bus under its mutex, letting other
// Python threads run meanwhile, the wait for the mutex included.
template <const Model& M, class Exchange>
auto on_bus(PyObject* self, Exchange&& exchange) -> decltype(exchange(std::declval<BusOf<M.family>&>())) {
    // Valid only for a self that has passed check_self<M>.
    auto& object = *reinterpret_cast<ObjectOf<M>*>(self);
    // The interpreter lock stays released until this function returns, so the exchange and the
    // decoding inside it must not touch Python objects.
    binding::GilReleased released;
    // A failed lock returns at once, converted to the exchange's result type; Held is made only
    // after a successful lock.
    if (auto locked = object.mutex.lock(); !locked) return locked.error();
    InterruptibleMutex::Held held(object.mutex);
    return exchange(object.bus);
}

inline PyObject* none_or_raise(const Status& outcome) {
    if (!outcome) return binding::raise(outcome.error());
    Py_RETURN_NONE;
}

// The reply must be exactly one value: a 2-byte register answered with 1 byte fails with
// unexpected_reply_length(2, 1) instead of reading past the reply.
template <class T>
Result<T> exactly_one(const Bytes& reply) {
    if (reply.size() != sizeof(T)) return unexpected_reply_length(sizeof(T), reply.size());
    return from_le_bytes<T>(reply.span());
}

// ----- register methods -----------------------------------------------------

template <const Model& M, size_t I, RegisterMethod F>
struct RegisterCall {
    // A raw method (F.raw) uses Conversion::None, so it passes the stored register value
    // unconverted.
    static constexpr const Register& reg = M.registers[I];
    using C = Codec<reg.type, F.raw ? Conversion::None : reg.conversion>;
    using Raw = typename C::Raw;
    // Ties the codec's raw type to the table's width, so sizeof(Raw) is the length asked of the
    // bus and the length each reply must have.
    static_assert(sizeof(Raw) == width_of(reg.type));

    static constexpr binding::Signature signature{
        M.class_name, method_prefix(F), reg.name, method_parameters(F.verb), method_parameters(F.verb).size()};

    template <class Input>
    static bool extract_one(PyObject* object, Input& value) {
        return extract_value(object, value, ModelTag<M>{});
    }
    static PyObject* to_python(const typename C::Output& value) { return value_to_python(value, ModelTag<M>{}); }

    static PyObject* run(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
        // Two slots: the most any register method takes (ids and values for a sync write).
        PyObject* slots[2];
        if (!binding::bind_arguments(signature, args, nargs, kwnames, slots)) return nullptr;
        if (!check_self<M>(self)) return nullptr;
        // Only the branch for F.verb is instantiated, so a DecodingCodec, which has neither Input
        // nor encode, builds for the read verbs.
        if constexpr (F.verb == Verb::Read) return read(self, slots);
        else if constexpr (F.verb == Verb::Write) return write(self, slots);
        else if constexpr (F.verb == Verb::SyncRead) return sync_read(self, slots);
        else return sync_write(self, slots);
    }

    static PyObject* read(PyObject* self, PyObject** slots) {
        uint8_t id;
        if (!extract_argument(slots[0], "id", id)) return nullptr;
        // The reply is checked and decoded on the bus side, still under the mutex; only the
        // finished value crosses back to Python.
        auto outcome = on_bus<M>(self, [&](auto& bus) -> Result<typename C::Output> {
            auto reply = bus.read(id, reg.address, sizeof(Raw));
            if (!reply) return reply.error();
            auto raw = exactly_one<Raw>(reply.value());
            if (!raw) return raw.error();
            return C::decode(raw.value());
        });
        if (!outcome) return binding::raise(outcome.error());
        // A single read also answers with a one-element list.
        return binding::list_of(std::array{outcome.value()}, &to_python);
    }

    // Both arguments are converted before the bus is touched; encoding runs inside on_bus, so a
    // value its codec rejects fails once the mutex is held but before any byte is written.
    static PyObject* write(PyObject* self, PyObject** slots) {
        uint8_t id;
        typename C::Input value;
        if (!extract_argument(slots[0], "id", id)) return nullptr;
        // The value's own error is kept and given the argument name, as extract_argument does for
        // the id.
        if (!extract_one<typename C::Input>(slots[1], value)) {
            binding::prefix_argument_type_error("value");
            return nullptr;
        }
        return none_or_raise(on_bus<M>(self, [&](auto& bus) -> Status {
            auto raw = C::encode(value);
            if (!raw) return raw.error();
            return bus.write(id, reg.address, to_le_bytes(raw.value()));
        }));
    }

    // The values come back in the order of ids; an entry whose length differs from sizeof(Raw)
    // fails the whole call through unpack_le_values.
    static PyObject* sync_read(PyObject* self, PyObject** slots) {
        IdList ids;
        if (!check_list_argument(slots[0], "ids") || !binding::extract_elements(slots[0], ids)) return nullptr;
        auto outcome = on_bus<M>(self, [&](auto& bus) -> Result<SmallVector<typename C::Output, 32>> {
            auto replies = bus.sync_read(ids.span(), reg.address, sizeof(Raw));
            if (!replies) return replies.error();
            auto raws = unpack_le_values<Raw>(replies.value());
            if (!raws) return raws.error();
            SmallVector<typename C::Output, 32> values;
            for (Raw raw : raws.value()) values.push_back(C::decode(raw));
            return values;
        });
        if (!outcome) return binding::raise(outcome.error());
        return binding::list_of(outcome.value(), &to_python);
    }

    // Every value is encoded before anything is sent, and the first one its codec rejects ends the
    // call, so a sync write reaches either all servos or none of them through this path.
    static PyObject* sync_write(PyObject* self, PyObject** slots) {
        IdList ids;
        SmallVector<typename C::Input, 32> values;
        if (!check_list_argument(slots[0], "ids") || !check_list_argument(slots[1], "values") ||
            !binding::extract_elements(slots[0], ids) || !binding::extract_elements(slots[1], values, &extract_one<typename C::Input>))
            return nullptr;
        // A mismatch is the caller's mistake, reported before any value's range.
        if (auto lengths = check_sync_lengths(ids.size(), values.size(), "values"); !lengths)
            return binding::raise(lengths.error());
        // The raw values are packed into one entry of sizeof(Raw) bytes per id, in the order of
        // ids.
        return none_or_raise(on_bus<M>(self, [&](auto& bus) -> Status {
            SmallVector<Raw, 32> raws;
            for (const auto& value : values) {
                auto raw = C::encode(value);
                if (!raw) return raw.error();
                raws.push_back(raw.value());
            }
            return bus.sync_write(ids.span(), reg.address, pack_le_values<Raw>(raws.span()));
        }));
    }
};

// One plain function per model, register and method, the form the method table stores.
template <const Model& M, size_t I, RegisterMethod F>
PyObject* register_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return binding::guarded([&] { return RegisterCall<M, I, F>::run(self, args, nargs, kwnames); });
}

// ----- the methods every controller has -------------------------------------

template <const Model& M, const CommonMethod& Method>
struct CommonCall {
    // An empty prefix: common methods are named by Method.name alone.
    static constexpr binding::Signature signature{M.class_name, "", Method.name, Method.parameters,
                                                  Method.required};

    // Binds the arguments and checks self; then `body(slots)`.
    template <class Body>
    static PyObject* run(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, Body&& body) {
        return binding::guarded([&]() -> PyObject* {
            // Three slots: the most any common method takes, as factory_reset and the raw-data
            // methods do.
            PyObject* slots[3];
            if (!binding::bind_arguments(signature, args, nargs, kwnames, slots)) return nullptr;
            if (!check_self<M>(self)) return nullptr;
            return body(slots);
        });
    }
};

// Ask is a member pointer, ping or reboot, so one template serves both; the bool the bus gives
// becomes True or False.
template <const Model& M, const CommonMethod& Method, Result<bool> (BusOf<M.family>::*Ask)(uint8_t)>
PyObject* answers(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return CommonCall<M, Method>::run(self, args, nargs, kwnames, [&](PyObject** slots) -> PyObject* {
        uint8_t id;
        if (!extract_argument(slots[0], "id", id)) return nullptr;
        auto outcome = on_bus<M>(self, [&](auto& bus) { return (bus.*Ask)(id); });
        if (!outcome) return binding::raise(outcome.error());
        return PyBool_FromLong(outcome.value());
    });
}

template <const Model& M>
PyObject* factory_reset(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return CommonCall<M, kFactoryReset>::run(self, args, nargs, kwnames, [&](PyObject** slots) -> PyObject* {
        uint8_t id;
        // An omitted option leaves its slot null and keeps true, which conserves the id and the
        // baud rate.
        bool conserve_id_only = true;
        bool conserve_id_and_baudrate = true;
        if (!extract_argument(slots[0], "id", id)) return nullptr;
        if (slots[1] != nullptr && !extract_argument(slots[1], "conserve_id_only", conserve_id_only))
            return nullptr;
        if (slots[2] != nullptr && !extract_argument(slots[2], "conserve_id_and_baudrate", conserve_id_and_baudrate))
            return nullptr;
        return none_or_raise(on_bus<M>(self, [&](auto& bus) {
            return bus.factory_reset(id, conserve_id_only, conserve_id_and_baudrate);
        }));
    });
}

template <const Model& M>
PyObject* read_raw_data(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return CommonCall<M, kReadRawData>::run(self, args, nargs, kwnames, [&](PyObject** slots) -> PyObject* {
        // length is only passed on; the list returned holds whatever reply bytes bus.read gives
        // back.
        uint8_t id, addr, length;
        if (!extract_argument(slots[0], "id", id) || !extract_argument(slots[1], "addr", addr) ||
            !extract_argument(slots[2], "length", length))
            return nullptr;
        auto reply = on_bus<M>(self, [&](auto& bus) { return bus.read(id, addr, length); });
        if (!reply) return binding::raise(reply.error());
        return binding::list_of(reply.value());
    });
}

template <const Model& M>
PyObject* write_raw_data(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return CommonCall<M, kWriteRawData>::run(self, args, nargs, kwnames, [&](PyObject** slots) -> PyObject* {
        uint8_t id, addr;
        Bytes data;
        if (!extract_argument(slots[0], "id", id) || !extract_argument(slots[1], "addr", addr) ||
            !check_list_argument(slots[2], "data") || !binding::extract_elements(slots[2], data))
            return nullptr;
        return none_or_raise(on_bus<M>(self, [&](auto& bus) { return bus.write(id, addr, data.span()); }));
    });
}

// Each entry becomes a bytes object. If PyList_New fails the loop never runs and null is returned;
// if an item fails, Py_CLEAR drops the list together with the items already stored and ends the
// loop. PyList_SET_ITEM takes over the item's reference.
inline PyObject* list_of_bytes(const PerIdBytes& replies) {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(replies.count()));
    for (size_t i = 0; list != nullptr && i < replies.count(); ++i) {
        auto entry = replies[i];
        PyObject* item =
            PyBytes_FromStringAndSize(reinterpret_cast<const char*>(entry.data()), static_cast<Py_ssize_t>(entry.size()));
        if (item == nullptr) Py_CLEAR(list);
        else PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
    }
    return list;
}

template <const Model& M>
PyObject* sync_read_raw_data(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return CommonCall<M, kSyncReadRawData>::run(self, args, nargs, kwnames, [&](PyObject** slots) -> PyObject* {
        IdList ids;
        uint8_t addr, length;
        // ids is checked to be a list first but converted last, after addr and length.
        if (!check_list_argument(slots[0], "ids") || !extract_argument(slots[1], "addr", addr) ||
            !extract_argument(slots[2], "length", length) || !binding::extract_elements(slots[0], ids))
            return nullptr;
        auto replies = on_bus<M>(self, [&](auto& bus) { return bus.sync_read(ids.span(), addr, length); });
        if (!replies) return binding::raise(replies.error());
        // Unlike the typed sync_read, each servo's reply comes back as a bytes object and not as a
        // value.
        return list_of_bytes(replies.value());
    });
}

inline bool extract_entries(PyObject* list, PerIdBytes& out) {
    // One buffer serves every item: add appends its bytes to out, so the next item may overwrite
    // it.
    Bytes entry;
    return binding::for_each_item(list, [&](PyObject* item) {
        if (!binding::extract_byte_sequence(item, entry)) return false;
        out.add(entry.span());
        return true;
    });
}

template <const Model& M>
PyObject* sync_write_raw_data(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return CommonCall<M, kSyncWriteRawData>::run(self, args, nargs, kwnames, [&](PyObject** slots) -> PyObject* {
        IdList ids;
        uint8_t addr;
        PerIdBytes data;
        if (!check_list_argument(slots[0], "ids") || !extract_argument(slots[1], "addr", addr) ||
            !check_list_argument(slots[2], "data") || !binding::extract_elements(slots[0], ids) ||
            !extract_entries(slots[2], data))
            return nullptr;
        // The entries are passed on as the caller gave them, one per item of data, with no length
        // check against the register.
        return none_or_raise(on_bus<M>(self, [&](auto& bus) { return bus.sync_write(ids.span(), addr, data); }));
    });
}

// ----- construction ---------------------------------------------------------

template <const Model& M>
PyObject* create(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return binding::guarded([&]() -> PyObject* {
        static constexpr binding::Signature signature{M.class_name, "", kConstructor.name, kConstructor.parameters,
                                                      kConstructor.required};
        PyObject* slots[3];
        // This overload takes a positional tuple and a keyword dict, the form a constructor
        // receives.
        if (!binding::bind_arguments(signature, args, kwargs, slots)) return nullptr;
        std::string path;
        uint32_t baud_rate;
        float seconds;
        if (!extract_argument(slots[0], "serial_port", path) || !extract_argument(slots[1], "baudrate", baud_rate) ||
            !extract_argument(slots[2], "timeout", seconds))
            return nullptr;
        // open hands path.c_str() to the system, which ends at the first NUL, so a path containing
        // one would name another device.
        if (path.find('\0') != std::string::npos)
            return binding::raise(PyExc_ValueError, "serial_port must not contain a NUL character");
        // For example, 0.5 s gives 500 ms; a negative or NaN timeout, or 1e30 s (at or above
        // 2**64), gives nothing and a ValueError; 5e9 s is capped at 4294967294 ms.
        auto timeout = serial::port_timeout(seconds);
        if (!timeout) {
            PyErr_Format(PyExc_ValueError, "timeout must be a number of seconds from 0 up to 2**64, got %R", slots[2]);
            return nullptr;
        }
        // The port is opened before the instance is allocated, so a failed open leaves no
        // half-made object behind.
        auto port = serial::SerialPort::open(path, baud_rate, *timeout);
        if (!port) return binding::raise(PyExc_OSError, port.error().describe());

        // If allocation fails, the port still held in the Result is closed when it goes out of
        // scope on return.
        PyObject* self = binding::allocate_instance(type);
        if (self == nullptr) return nullptr;
        using Bus = BusOf<M.family>;
        auto* object = reinterpret_cast<Object<Bus>*>(self);
        // The instance memory is raw, so both members are constructed in place before first use.
        new (&object->mutex) InterruptibleMutex();
        new (&object->bus) Bus{};
        // Only the Dynamixel link carries a version, chosen from the model's family.
        if constexpr (M.family != Family::Feetech)
            object->bus.link.version = M.family == Family::DynamixelV2 ? DxlVersion::V2 : DxlVersion::V1;
        // The port goes in last, once the bus is built; from here the instance owns it.
        object->bus.port = std::move(port).value();
        return self;
    });
}

template <const Model& M>
void destroy(PyObject* self) {
    using Bus = BusOf<M.family>;
    auto* object = reinterpret_cast<Object<Bus>*>(self);
    // The port is closed before the mutex goes, through the bus's unique_ptr.
    object->bus.~Bus();  // closes the port
    object->mutex.~InterruptibleMutex();
    binding::free_instance(self);
}

// ----- the class ------------------------------------------------------------

template <const Model& M, size_t I, size_t... K>
void add_methods_of_register(binding::MethodTable& table, std::index_sequence<K...>) {
    // Decided at compile time, so a method the register lacks is never instantiated, and neither
    // is its codec.
    constexpr const Register& reg = M.registers[I];
    auto add = [&]<RegisterMethod F>() {
        if constexpr (has_method(reg, F))
            table.add(method_name(reg, F), register_docstring(reg, F), &register_entry<M, I, F>);
    };
    (add.template operator()<kAllRegisterMethods[K]>(), ...);
}

// Adds each register's methods in table order, one register index after another.
template <const Model& M, size_t... I>
void add_register_methods(binding::MethodTable& table, std::index_sequence<I...>) {
    (add_methods_of_register<M, I>(table, std::make_index_sequence<std::size(kAllRegisterMethods)>{}), ...);
}

// Every model gets these seven, whatever its registers.
template <const Model& M>
void add_common_methods(binding::MethodTable& table) {
    using Bus = BusOf<M.family>;
    auto add = [&](const CommonMethod& method, binding::FastMethod entry) {
        table.add(std::string(method.name), common_docstring(method), entry);
    };
    // Bound to the bus type's own ping and reboot, so the call matches the model's family.
    add(kPing, &answers<M, kPing, &Bus::ping>);
    add(kReboot, &answers<M, kReboot, &Bus::reboot>);
    add(kFactoryReset, &factory_reset<M>);
    add(kReadRawData, &read_raw_data<M>);
    add(kWriteRawData, &write_raw_data<M>);
    add(kSyncReadRawData, &sync_read_raw_data<M>);
    add(kSyncWriteRawData, &sync_write_raw_data<M>);
}

// The model's Python class, built on first use and kept for the life of the process.
template <const Model& M>
PyTypeObject* python_class() {
    // Compilation fails for a model whose register table does not pass addresses_ascend.
    static_assert(addresses_ascend(M.registers));
    PyTypeObject*& type = type_slot<M>();
    // Built once; every later call returns the same class.
    if (type != nullptr) return type;
    // Function statics: the name, doc and method table whose pointers go to build_class live for
    // the rest of the process.
    static binding::MethodTable table;
    static const std::string doc = class_docstring(M);
    static const std::string name(M.class_name);
    add_common_methods<M>(table);
    add_register_methods<M>(table, std::make_index_sequence<M.registers.size()>{});
    type = binding::build_class({.name = name.c_str(),
                                 .doc = doc.c_str(),
                                 .instance_size = sizeof(ObjectOf<M>),
                                 .create = &create<M>,
                                 .destroy = &destroy<M>,
                                 .methods = table.definitions()});
    return type;
}

}  // namespace controller
}  // namespace motorbus
