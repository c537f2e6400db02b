/*
 * Builds the Python class TavrelFile as a static type, made once and on demand. tavrel_file_type
 * calls build_file_type, which copies two methods from compute_methods into the method table,
 * fills the type slots and readies the type. Construction reads one path argument, opens the core
 * handle and moves it into the object's raw storage with placement new. Deallocation runs those
 * destructors by hand. Each repr, property and method runs inside guard, so C++ exceptions become
 * Python errors, and holds a SharedBorrow while it reads the handle. Core errors become OSError
 * when opening and RuntimeError when reading times.
 */
#include "py_file.hpp"

#include <array>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "py_args.hpp"
#include "py_compute.hpp"
#include "py_errors.hpp"
#include "py_ref.hpp"

namespace tavrel::py {

namespace {

// Published once under the interpreter lock, after the type is ready.
PyTypeObject* g_file_type = nullptr;

// The "TavrelFile(path)\n--\n\n" head is CPython's signature marker: the text before "--" becomes
// __text_signature__, and the rest is the visible docstring.
constexpr const char kClassDoc[] =
    "TavrelFile(path)\n--\n\n"
    "A WRF output file handle.\n\n"
    "Opens a NetCDF WRF output file and provides access to grid metadata\n"
    "and derived diagnostic variables.";

// The constructor's single parameter, matched by match_arguments in file_new.
const char* const kNewParams[] = {"path"};
const ArgSpec kNewSpec{"TavrelFile.__new__()", kNewParams, 1};

// The cast holds because PyTavrelFile begins with PyObject_HEAD and tp_basicsize is
// sizeof(PyTavrelFile).
PyTavrelFile* as_file(PyObject* self) { return reinterpret_cast<PyTavrelFile*>(self); }

// A new object around an opened handle. Null with a Python error set when allocation fails; the
// handle is then released with `file`.
PyObject* wrap_handle(PyTypeObject* type, TavrelFile& file) {
    // tp_alloc gives raw storage whose C++ members are not yet constructed, so both are built in
    // place below.
    PyObject* self = type->tp_alloc(type, 0);
    // On failure nothing is constructed, and the handle stays in `file`, that is in the caller's
    // Result.
    if (!self) return nullptr;
    // Moves the handle out of the caller's Result, which is left holding a moved-from TavrelFile.
    new (&as_file(self)->file) TavrelFile(std::move(file));
    // The borrow counter starts at zero; SharedBorrow raises and lowers it around each read.
    new (&as_file(self)->borrows) std::atomic<std::uint64_t>(0);
    return self;
}

PyObject* file_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return guard("TavrelFile.__new__()", [&]() -> PyObject* {
        // One slot per parameter, filled by match_arguments from the positional and keyword
        // arguments.
        std::array<PyObject*, 1> slots{};
        if (!match_arguments(kNewSpec, args, kwargs, slots)) return nullptr;
        std::string path;
        if (!convert_argument(slots[0], "path", convert_text, path)) return nullptr;
        // A failed open raises OSError carrying the core error's display text.
        Result<TavrelFile> opened = TavrelFile::open(path);
        if (!opened.ok()) {
            raise_core_error(PyExc_OSError, opened.error());
            return nullptr;
        }
        return wrap_handle(type, opened.value());
    });
}

// The members were placement-constructed, so their destructors must run here; tp_free only returns
// the memory.
void file_dealloc(PyObject* self) {
    as_file(self)->file.~TavrelFile();
    as_file(self)->borrows.~atomic();
    Py_TYPE(self)->tp_free(self);
}

PyObject* file_repr(PyObject* self) {
    return guard("TavrelFile.__repr__()", [&]() -> PyObject* {
        // The borrow lives until the lambda returns, so the counter stays raised for every read of
        // the handle below. Example output: TavrelFile('wrf.nc', nx=10, ny=20, nz=30, nt=2).
        SharedBorrow borrow(self);
        const TavrelFile& file = borrow.file();
        // The path is shown as it is, quotes and backslashes unescaped.
        const std::string text =
            "TavrelFile('" + file.path() + "', nx=" + std::to_string(file.nx()) +
            ", ny=" + std::to_string(file.ny()) + ", nz=" + std::to_string(file.nz()) +
            ", nt=" + std::to_string(file.nt()) + ")";
        // A failed decode gives a null Ref; release passes that null on, and guard returns it with
        // the Python error set.
        return make_str(text).release();
    });
}

PyObject* file_times(PyObject* self, PyObject*) {
    return guard("TavrelFile.times()", [&]() -> PyObject* {
        SharedBorrow borrow(self);
        Result<std::vector<std::string>> times = borrow.file().times();
        if (!times.ok()) {
            raise_core_error(PyExc_RuntimeError, times.error());
            return nullptr;
        }
        const std::vector<std::string>& texts = times.value();
        // The list is made at full length, and each slot is filled below. On an early return the
        // Ref drops the partly filled list.
        Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(texts.size())));
        if (!list) return nullptr;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            Ref text = make_str(texts[i]);
            if (!text) return nullptr;
            // PyList_SET_ITEM steals the reference, so the Ref gives it up instead of releasing
            // it.
            PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), text.release());
        }
        return list.release();
    });
}

// Properties: one field of the handle each.
template <class Read>
PyObject* property(PyObject* self, const char* where, Read read) {
    // The getters share one guard and one borrow; `read` returns a new reference, or null with an
    // error set.
    return guard(where, [&]() -> PyObject* {
        SharedBorrow borrow(self);
        return read(borrow.file());
    });
}

// Counts become Python ints through unsigned long long; dx and dy become floats.
PyObject* get_nx(PyObject* self, void*) {
    return property(self, "TavrelFile.nx",
                    [](const TavrelFile& f) { return PyLong_FromUnsignedLongLong(f.nx()); });
}
PyObject* get_ny(PyObject* self, void*) {
    return property(self, "TavrelFile.ny",
                    [](const TavrelFile& f) { return PyLong_FromUnsignedLongLong(f.ny()); });
}
PyObject* get_nz(PyObject* self, void*) {
    return property(self, "TavrelFile.nz",
                    [](const TavrelFile& f) { return PyLong_FromUnsignedLongLong(f.nz()); });
}
PyObject* get_nt(PyObject* self, void*) {
    return property(self, "TavrelFile.nt",
                    [](const TavrelFile& f) { return PyLong_FromUnsignedLongLong(f.nt()); });
}
PyObject* get_dx(PyObject* self, void*) {
    return property(self, "TavrelFile.dx",
                    [](const TavrelFile& f) { return PyFloat_FromDouble(f.dx()); });
}
PyObject* get_dy(PyObject* self, void*) {
    return property(self, "TavrelFile.dy",
                    [](const TavrelFile& f) { return PyFloat_FromDouble(f.dy()); });
}
PyObject* get_path(PyObject* self, void*) {
    return property(self, "TavrelFile.path",
                    [](const TavrelFile& f) { return make_str(f.path()).release(); });
}

// Every property is read-only (no setter), and the table ends with an all-null sentinel.
PyGetSetDef file_properties[] = {
    {"nx", get_nx, nullptr, "Number of grid points in the x (west-east) direction.", nullptr},
    {"ny", get_ny, nullptr, "Number of grid points in the y (south-north) direction.", nullptr},
    {"nz", get_nz, nullptr, "Number of vertical levels.", nullptr},
    {"nt", get_nt, nullptr, "Number of time steps.", nullptr},
    {"dx", get_dx, nullptr, "Grid spacing in x (meters).", nullptr},
    {"dy", get_dy, nullptr, "Grid spacing in y (meters).", nullptr},
    {"path", get_path, nullptr, "File path.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// times, then getvar and getvar_all_times (filled in when the type is built), and the end.
PyMethodDef g_file_methods[] = {
    {"times", file_times, METH_NOARGS, "times($self)\n--\n\nTime strings from the file."},
    {nullptr, nullptr, 0, nullptr},
    {nullptr, nullptr, 0, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// A static type: its name carries no module prefix, and it needs no module to live in.
// The remaining fields start zero and are set before the type is made ready.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
PyTypeObject g_file_type_object = {PyVarObject_HEAD_INIT(nullptr, 0)};
#pragma GCC diagnostic pop

// Not a base type, no instance dictionary, no weak references, no cyclic collection.
PyTypeObject* build_file_type() {
    // Must run before PyType_Ready, which reads tp_methods. It takes the first two compute methods
    // into slots 1 and 2, and slot 3 stays null as the table's end.
    const std::span<PyMethodDef> compute = compute_methods();
    g_file_methods[1] = compute[0];
    g_file_methods[2] = compute[1];
    PyTypeObject& type = g_file_type_object;
    type.tp_name = "TavrelFile";
    type.tp_basicsize = sizeof(PyTavrelFile);
    type.tp_flags = Py_TPFLAGS_DEFAULT;
    type.tp_doc = kClassDoc;
    type.tp_new = file_new;
    type.tp_dealloc = file_dealloc;
    type.tp_repr = file_repr;
    type.tp_getset = file_properties;
    type.tp_methods = g_file_methods;
    // On failure g_file_type stays null, so the next tavrel_file_type call tries the build again.
    if (PyType_Ready(&type) < 0) return nullptr;
    return &type;
}

}  // namespace

// The first successful build is cached; later calls return the same type object.
PyTypeObject* tavrel_file_type() {
    if (!g_file_type) g_file_type = build_file_type();
    return g_file_type;
}

}  // namespace tavrel::py
