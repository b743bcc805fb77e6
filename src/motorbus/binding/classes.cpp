/*
 * Builds immutable heap types from a ClassDescription and manages their instances' memory through
 * the type's own allocation slots. MethodTable must receive every add() before definitions() is
 * handed to a class, since a later add can reallocate the array the class points at.
 */
#include "motorbus/binding/classes.hpp"

namespace motorbus::binding {

void MethodTable::add(std::string name, std::string doc, FastMethod method) {
    // texts_ is a deque, so adding strings never moves earlier ones and the c_str() pointers stay
    // valid.
    const char* name_text = texts_.emplace_back(std::move(name)).c_str();
    const char* doc_text = texts_.emplace_back(std::move(doc)).c_str();
    definitions_.push_back({name_text, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(method)),
                            METH_FASTCALL | METH_KEYWORDS, doc_text});
}

PyMethodDef* MethodTable::definitions() {
    // Appends, once, the zeroed entry the interpreter needs to end the table; a repeated call
    // finds it already there.
    if (definitions_.empty() || definitions_.back().ml_name != nullptr) definitions_.push_back({});
    return definitions_.data();
}

PyTypeObject* build_class(const ClassDescription& description) {
    std::string qualified = std::string("builtins.") + description.name;
    std::vector<PyType_Slot> slots = {{Py_tp_doc, const_cast<char*>(description.doc)}};
    if (description.create != nullptr) slots.push_back({Py_tp_new, reinterpret_cast<void*>(description.create)});
    if (description.destroy != nullptr) slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(description.destroy)});
    if (description.methods != nullptr) slots.push_back({Py_tp_methods, description.methods});
    slots.push_back({0, nullptr});
    unsigned flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE;
    if (description.create == nullptr) flags |= Py_TPFLAGS_DISALLOW_INSTANTIATION;
    PyType_Spec spec = {
        .name = qualified.c_str(),
        .basicsize = static_cast<int>(description.instance_size),
        .itemsize = 0,
        .flags = flags,
        .slots = slots.data(),
    };
    return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
}

PyObject* allocate_instance(PyTypeObject* type) {
    auto allocate = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
    return allocate(type, 0);
}

void free_instance(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    auto release = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    // Heap-type instances hold a reference to their type, so the type is read before the memory is
    // released and dropped afterwards.
    release(self);
    Py_DECREF(type);
}

}  // namespace motorbus::binding
