// Initialisation of the native module: created once per process, by the first interpreter.
#include <Python.h>

#include <atomic>
#include <cstdint>
#include <span>
#include <string>

#include "error.hpp"
#include "py_compute.hpp"
#include "py_errors.hpp"
#include "py_file.hpp"
#include "py_ref.hpp"

namespace tavrel::py {

namespace {

// Interpreter IDs are rejected when negative in create_module, so -1 can mark that no interpreter
// has imported the module yet.
constexpr std::int64_t kNoInterpreter = -1;
constexpr int kApiVersion = 1013;

// The interpreter that first imported the module, and the module object itself.
std::atomic<std::int64_t> g_interpreter{kNoInterpreter};
PyObject* g_module = nullptr;

// Size 0 and no method table: the functions and the class are attached later as attributes by
// init_module, not through this definition.
PyModuleDef g_module_def = {
    PyModuleDef_HEAD_INIT,
    "_tavrel",
    "The native module of the tavrel package (tavrel._tavrel).",
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Lists the name in __all__, then sets the attribute.
bool add_name(PyObject* module, const char* name, Ref value) {
    // A null value means its creator already failed with an error set; returning false passes that
    // error on.
    if (!value) return false;
    Ref all;
    {
        PyObject* found = nullptr;
        // A missing __all__ is not an error: found stays null, and a fresh empty list is made and
        // attached, so the first name added creates the list.
        if (PyObject_GetOptionalAttrString(module, "__all__", &found) < 0) return false;
        all = Ref::steal(found);
    }
    if (!all) {
        all = Ref::steal(PyList_New(0));
        if (!all || PyObject_SetAttrString(module, "__all__", all.get()) < 0) return false;
    }
    Ref text = make_str(name);
    if (!text || PyList_Append(all.get(), text.get()) < 0) {
        // Once __all__ exists, a failed append is thrown as an internal fault instead of being
        // returned as false like the other failures here.
        throw InternalFault("could not add " + std::string(name) +
                            " to __all__: " + take_error_description());
    }
    return PyObject_SetAttrString(module, name, value.get()) == 0;
}

bool init_module(PyObject* module) {
    PyTypeObject* type = tavrel_file_type();
    if (!type) {
        throw InternalFault("could not build the class TavrelFile: " + take_error_description());
    }
    // Added before the functions, so TavrelFile comes first in __all__.
    if (!add_name(module, "TavrelFile", Ref::borrow(reinterpret_cast<PyObject*>(type)))) {
        return false;
    }
    Ref module_name = Ref::steal(PyModule_GetNameObject(module));
    if (!module_name) return false;
    // Each function gets the module as self and the module's name as __module__; def must outlive
    // the function object, and the static table behind module_functions provides that.
    for (PyMethodDef& def : module_functions()) {
        if (!add_name(module, def.ml_name,
                      Ref::steal(PyCFunction_NewEx(&def, module, module_name.get())))) {
            return false;
        }
    }
    return true;
}

PyObject* create_module() {
    const std::int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
    if (id < 0) return nullptr;
    std::int64_t expected = kNoInterpreter;
    // compare_exchange claims the slot for the first interpreter. On failure, expected holds the
    // owner's ID, and an import by that same owner is let through. Example: interpreter 0 imports
    // first, then interpreter 3 tries; expected becomes 0, not 3, so ImportError.
    if (!g_interpreter.compare_exchange_strong(expected, id) && expected != id) {
        PyErr_SetString(PyExc_ImportError,
                        "tavrel._tavrel does not support subinterpreters: it was already "
                        "imported by another interpreter of this process");
        return nullptr;
    }
    // A repeat import by the owning interpreter gets the cached module with a new reference
    // instead of a second module.
    if (g_module) return Py_NewRef(g_module);
    Ref module = Ref::steal(PyModule_Create2(&g_module_def, kApiVersion));
    if (!module || !init_module(module.get())) return nullptr;
    // The global keeps its own reference, so the module stays alive for the rest of the process;
    // the caller receives the other reference.
    g_module = Py_NewRef(module.get());
    return module.release();
}

}  // namespace

}  // namespace tavrel::py

PyMODINIT_FUNC PyInit__tavrel(void) {
    return tavrel::py::guard("PyInit__tavrel()", [] { return tavrel::py::create_module(); });
}
