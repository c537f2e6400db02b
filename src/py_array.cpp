// This file owns the NumPy function table; it is filled from NumPy's capsule at the first
// hand-over, so importing the module never imports NumPy.
#define PY_ARRAY_UNIQUE_SYMBOL tavrel_ARRAY_API
#define NPY_NO_DEPRECATED_API NPY_API_VERSION
#include "py_array.hpp"

#include <numpy/arrayobject.h>

#include <cstdint>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tavrel::py {

namespace {

static_assert(std::is_same_v<npy_intp, std::int64_t>, "the view's sizes go to NumPy as they are");

// --- holder of a moved result buffer, the base object of every returned array ---

struct ResultHolder {
    PyObject_HEAD std::vector<double> data;
};

void holder_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    reinterpret_cast<ResultHolder*>(self)->data.~vector();
    type->tp_free(self);
    Py_DECREF(type);
}

PyType_Slot holder_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(holder_dealloc)},
    {Py_tp_doc, const_cast<char*>("Owns the memory of one array returned by tavrel.")},
    {0, nullptr},
};

PyType_Spec holder_spec = {
    "tavrel._tavrel.ResultBuffer",
    sizeof(ResultHolder),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    holder_slots,
};

// Made once; check, build, publish (building may run Python code and switch threads, so a
// racing thread may build a duplicate, which is dropped).
PyTypeObject* g_holder_type = nullptr;

PyTypeObject* holder_type() {
    if (g_holder_type) return g_holder_type;
    PyObject* made = PyType_FromSpec(&holder_spec);
    if (!made) return nullptr;
    if (g_holder_type) {
        Py_DECREF(made);
    } else {
        g_holder_type = reinterpret_cast<PyTypeObject*>(made);
    }
    return g_holder_type;
}

Ref make_holder(std::vector<double> data) {
    PyTypeObject* type = holder_type();
    PyObject* object = type ? type->tp_alloc(type, 0) : nullptr;
    if (!object) {
        PyErr_Clear();
        throw InternalFault("Failed to create slice container");
    }
    new (&reinterpret_cast<ResultHolder*>(object)->data) std::vector<double>(std::move(data));
    return Ref::steal(object);
}

// --- NumPy's function table ---

[[noreturn]] void numpy_unreachable(const std::string& why) {
    throw InternalFault("Failed to access NumPy array API capsule: " + why);
}

Ref attribute(PyObject* object, const char* name) {
    return Ref::steal(PyObject_GetAttrString(object, name));
}

// The module that carries the table: numpy._core.multiarray from NumPy 2 on.
const char* multiarray_module() {
    Ref numpy = Ref::steal(PyImport_ImportModule("numpy"));
    Ref version = numpy ? attribute(numpy.get(), "__version__") : Ref();
    Ref lib = numpy ? attribute(numpy.get(), "lib") : Ref();
    Ref parser = lib ? attribute(lib.get(), "NumpyVersion") : Ref();
    Ref parsed =
        parser && version ? Ref::steal(PyObject_CallOneArg(parser.get(), version.get())) : Ref();
    Ref major = parsed ? attribute(parsed.get(), "major") : Ref();
    const long value = major ? PyLong_AsLong(major.get()) : -1;
    if (PyErr_Occurred()) numpy_unreachable(take_error_description());
    return value >= 2 ? "numpy._core.multiarray" : "numpy.core.multiarray";
}

// Slots of the table's version functions.
constexpr int kAbiVersionSlot = 0;
constexpr int kFeatureVersionSlot = 211;

unsigned int table_version(void** api, int slot) {
    return reinterpret_cast<unsigned int (*)()>(api[slot])();
}

void** load_numpy_table() {
    Ref module = Ref::steal(PyImport_ImportModule(multiarray_module()));
    Ref capsule = module ? attribute(module.get(), "_ARRAY_API") : Ref();
    void* table = capsule ? PyCapsule_GetPointer(capsule.get(), nullptr) : nullptr;
    if (!table) numpy_unreachable(take_error_description());
    auto** api = static_cast<void**>(table);
    // The table must offer every function this build was compiled against.
    if (table_version(api, kAbiVersionSlot) > NPY_VERSION) {
        numpy_unreachable("NumPy ABI version " + std::to_string(table_version(api, 0)) +
                          " is newer than this module knows");
    }
    if (table_version(api, kFeatureVersionSlot) < NPY_FEATURE_VERSION) {
        numpy_unreachable("NumPy C-API version " +
                          std::to_string(table_version(api, kFeatureVersionSlot)) +
                          " is older than this module needs");
    }
    return api;
}

void ensure_numpy() {
    if (PyArray_API) return;
    void** table = load_numpy_table();  // may run Python code and switch threads
    if (!PyArray_API) {
        PyArray_RUNTIME_VERSION = static_cast<int>(table_version(table, kFeatureVersionSlot));
        PyArray_API = table;
    }
}

}  // namespace

PyFailure shape_error_to_runtime_error(ShapeErrorKind kind) {
    return {PyExc_RuntimeError, shape_error_text(kind)};
}

Ref output_to_array(VarOutput output) {
    std::vector<double> data = std::move(output.data);
    const std::variant<ArrayView, ShapeErrorKind> checked =
        array_view_for(data.size(), output.shape);
    if (const auto* kind = std::get_if<ShapeErrorKind>(&checked)) {
        raise(shape_error_to_runtime_error(*kind));
        return {};
    }
    const ArrayView& view = std::get<ArrayView>(checked);
    // An array given no memory would allocate its own; an empty result still lends its own.
    if (data.capacity() == 0) data.reserve(1);
    void* memory = data.data();

    Ref holder = make_holder(std::move(data));
    ensure_numpy();
    PyArray_Descr* descr = PyArray_DescrFromType(NPY_DOUBLE);
    if (!descr) throw InternalFault("NumPy has no float64 descriptor: " + take_error_description());
    // NewFromDescr takes the descriptor's reference, even when it fails.
    Ref array =
        Ref::steal(PyArray_NewFromDescr(&PyArray_Type, descr, view.ndim, view.dims.data(),
                                        view.strides.data(), memory, NPY_ARRAY_WRITEABLE, nullptr));
    if (!array) {
        throw InternalFault("NumPy could not create the result array: " + take_error_description());
    }
    // SetBaseObject takes the holder's reference, even when it fails.
    if (PyArray_SetBaseObject(reinterpret_cast<PyArrayObject*>(array.get()), holder.release()) <
        0) {
        throw InternalFault("NumPy could not attach the result buffer: " +
                            take_error_description());
    }
    return array;
}

}  // namespace tavrel::py
