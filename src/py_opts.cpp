/*
 * Turns the storm_motion keyword of a compute call into the core's StormMotion and stores it in
 * ComputeOptions. Forms are tried in order. A missing value or None gives the default StormMotion,
 * and a 2-tuple of numbers gives a scalar pair. Anything else must yield exactly two 2-D fields,
 * read straight from a float64 or float32 NumPy buffer, or else by iterating nested sequences.
 * flatten_field_2d then checks each field against the grid's ny by nx and lays it out row-major.
 * Failures of the general reading are cleared and become one ValueError that lists the accepted
 * forms; a wrong shape gets its own ValueError.
 */
#include "py_opts.hpp"

#include <cstring>
#include <optional>
#include <utility>

#include "py_args.hpp"

namespace tavrel::py {

namespace {

using Rows = std::vector<std::vector<double>>;

// For ny=3, nx=4 the text ends "...with shape (3, 4), or a stacked array with shape (2, 3, 4)".
PyFailure storm_motion_error(std::uint64_t ny, std::uint64_t nx) {
    const std::string y = std::to_string(ny);
    const std::string x = std::to_string(nx);
    return {PyExc_ValueError,
            "storm_motion must be a scalar (u, v), a pair of 2D arrays with "
            "shape (" +
                y + ", " + x + "), or a stacked array with shape (2, " + y + ", " + x + ")"};
}

// A 2-tuple of numbers; false (error cleared) for anything else.
bool read_pair(PyObject* object, StormMotion::Scalar& out) {
    // Only tuples qualify. A list such as [1.0, 2.0] goes on to field reading, where each float
    // fails as a field and the storm_motion ValueError follows.
    if (!PyTuple_Check(object) || PyTuple_GET_SIZE(object) != 2) return false;
    if (convert_float(PyTuple_GET_ITEM(object, 0), out.u) &&
        convert_float(PyTuple_GET_ITEM(object, 1), out.v)) {
        return true;
    }
    // The conversion error is cleared so the caller can go on to try the field forms.
    PyErr_Clear();
    return false;
}

// Calls take(member) for each member of a sequence (never a str), taken by iteration.
template <class Take>
bool read_members(PyObject* sequence, Take&& take) {
    // Strings are refused so that text is never read as a sequence of characters.
    if (!PySequence_Check(sequence) || PyUnicode_Check(sequence)) return false;
    Ref iterator = Ref::steal(PyObject_GetIter(sequence));
    if (!iterator) return false;
    // PyIter_Next returns null both at the end and on error; the PyErr_Occurred check after the
    // loop tells the two apart.
    for (Ref item = Ref::steal(PyIter_Next(iterator.get())); item;
         item = Ref::steal(PyIter_Next(iterator.get()))) {
        // Reading stops at the first member refused; any error it set stays pending for the caller
        // to clear.
        if (!take(item.get())) return false;
    }
    return !PyErr_Occurred();
}

// The buffer an object exports, released with the view; null when it exports none.
class BufferView {
public:
    explicit BufferView(PyObject* object) {
        // PyBUF_RECORDS_RO asks for a read-only view with shape, strides and format. An object
        // that exports no such buffer has its error cleared, so the iteration path can still run.
        open_ = PyObject_GetBuffer(object, &view_, PyBUF_RECORDS_RO) == 0;
        if (!open_) PyErr_Clear();
    }
    ~BufferView() {
        if (open_) PyBuffer_Release(&view_);
    }
    BufferView(const BufferView&) = delete;
    BufferView& operator=(const BufferView&) = delete;

    const Py_buffer* get() const { return open_ ? &view_ : nullptr; }

private:
    Py_buffer view_{};
    bool open_ = false;
};

// memcpy reads the value at any byte offset the strides give, aligned or not. Single-precision
// values are widened to double.
double buffer_value(const Py_buffer& view, bool f32, Py_ssize_t offset) {
    const char* at = static_cast<const char*>(view.buf) + offset;
    if (f32) {
        float value = 0.0f;
        std::memcpy(&value, at, sizeof value);
        return value;
    }
    double value = 0.0;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// The fields of an exact NumPy array of native float64 or float32 values with `ndim` axes
// (2: one field, 3: one per member), read through its buffer: the same values its iteration
// gives, without a Python object per value. Nothing when the object is no such array.
std::optional<std::vector<Rows>> array_fields(PyObject* object, int ndim) {
    // Only the exact type name matches; subclasses and other buffer exporters take the iteration
    // path.
    if (std::strcmp(Py_TYPE(object)->tp_name, "numpy.ndarray") != 0) return std::nullopt;
    BufferView buffer(object);
    const Py_buffer* view = buffer.get();
    if (!view || view->ndim != ndim || !view->format || !view->strides) return std::nullopt;
    // Only the bare codes "f" and "d" are taken. Prefixed formats such as "<d" fail the comparison
    // and go to the general reading.
    const bool f32 = std::strcmp(view->format, "f") == 0;
    if (!f32 && std::strcmp(view->format, "d") != 0) return std::nullopt;
    const Py_ssize_t members = ndim == 3 ? view->shape[0] : 1;
    if (members > 2) return std::nullopt;  // refused by the general reading, without a copy
    const int row_axis = ndim - 2;
    std::vector<Rows> fields(static_cast<std::size_t>(members));
    for (Py_ssize_t m = 0; m < members; ++m) {
        // Offsets are in bytes. A C-contiguous float64 array of shape (2, 3, 4) has strides (96,
        // 32, 8), so element [1][2][3] sits at 96 + 2*32 + 3*8 = 184.
        const Py_ssize_t base = ndim == 3 ? m * view->strides[0] : 0;
        Rows& rows = fields[static_cast<std::size_t>(m)];
        // row_axis is 0 for a 2-D field and 1 for a stacked 3-D array, whose axis 0 picks the
        // member.
        rows.resize(static_cast<std::size_t>(view->shape[row_axis]));
        for (Py_ssize_t j = 0; j < view->shape[row_axis]; ++j) {
            std::vector<double>& row = rows[static_cast<std::size_t>(j)];
            row.resize(static_cast<std::size_t>(view->shape[row_axis + 1]));
            for (Py_ssize_t i = 0; i < view->shape[row_axis + 1]; ++i) {
                row[static_cast<std::size_t>(i)] = buffer_value(
                    *view, f32,
                    base + j * view->strides[row_axis] + i * view->strides[row_axis + 1]);
            }
        }
    }
    return fields;
}

// Appends to `row`. A member that is not a number fails, and its conversion error stays set.
bool read_row(PyObject* object, std::vector<double>& row) {
    return read_members(object, [&](PyObject* item) {
        double value = 0.0;
        if (!convert_float(item, value)) return false;
        row.push_back(value);
        return true;
    });
}

// Rows of differing length are accepted here; flatten_field_2d reports them against nx.
bool read_field(PyObject* object, Rows& rows) {
    if (std::optional<std::vector<Rows>> array = array_fields(object, 2)) {
        rows = std::move(array->front());
        return true;
    }
    return read_members(object, [&](PyObject* item) {
        rows.emplace_back();
        return read_row(item, rows.back());
    });
}

// The two members u and v. A third member fails at once: it can only end in the same error.
bool read_fields(PyObject* object, std::vector<Rows>& fields) {
    if (std::optional<std::vector<Rows>> array = array_fields(object, 3)) {
        fields = std::move(*array);
        // A stacked array with 0 or 1 members is read but refused here, with no Python error set.
        return fields.size() == 2;
    }
    // A pair of 2-D arrays comes through here, and each member then takes the buffer path in
    // read_field.
    return read_members(object,
                        [&](PyObject* item) {
                            if (fields.size() == 2) return false;
                            fields.emplace_back();
                            return read_field(item, fields.back());
                        }) &&
           fields.size() == 2;
}

PyOutcome<StormMotion> read_storm_motion(PyObject* object, std::uint64_t ny, std::uint64_t nx) {
    // A null object means the keyword was not given.
    if (!object || object == Py_None) return StormMotion();
    StormMotion::Scalar pair{};
    // The pair is tried first, so a tuple of two numbers is never read as two fields.
    if (read_pair(object, pair)) return StormMotion(pair);
    if (PyUnicode_Check(object)) return storm_motion_error(ny, nx);
    std::vector<Rows> fields;
    if (!read_fields(object, fields)) {
        // Drops whatever error the reading left, so only the storm_motion ValueError is reported.
        PyErr_Clear();
        return storm_motion_error(ny, nx);
    }
    // Each member is checked on its own and named storm_motion[0] or storm_motion[1] in its error.
    PyOutcome<std::vector<double>> u =
        flatten_field_2d(std::move(fields[0]), ny, nx, "storm_motion[0]");
    if (!u.ok()) return std::move(u.failure());
    PyOutcome<std::vector<double>> v =
        flatten_field_2d(std::move(fields[1]), ny, nx, "storm_motion[1]");
    if (!v.ok()) return std::move(v.failure());
    return StormMotion(StormMotion::Fields{std::move(u.value()), std::move(v.value())});
}

}  // namespace

// With ny=2, nx=3, rows [[1,2,3],[4,5,6]] flatten to [1,2,3,4,5,6], so point (j, i) lands at j*nx
// + i. With three rows and ny=2 the error reads "... has shape (3, ...), expected (2, 3)".
PyOutcome<std::vector<double>> flatten_field_2d(Rows rows, std::uint64_t ny, std::uint64_t nx,
                                                const char* name) {
    if (rows.size() != ny) {
        return PyFailure{PyExc_ValueError, std::string(name) + " has shape (" +
                                               std::to_string(rows.size()) + ", ...), expected (" +
                                               std::to_string(ny) + ", " + std::to_string(nx) +
                                               ")"};
    }
    // Every row is checked before anything is reserved: ny and nx come from the file.
    for (std::size_t j = 0; j < rows.size(); ++j) {
        if (rows[j].size() != nx) {
            return PyFailure{PyExc_ValueError, std::string(name) + " row " + std::to_string(j) +
                                                   " has length " + std::to_string(rows[j].size()) +
                                                   ", expected " + std::to_string(nx)};
        }
    }
    std::vector<double> values;
    values.reserve(rows.size() * static_cast<std::size_t>(nx));
    for (const std::vector<double>& row : rows) values.insert(values.end(), row.begin(), row.end());
    return values;
}

PyOutcome<ComputeOptions> build_compute_options(std::uint64_t ny, std::uint64_t nx,
                                                OptionArgs args) {
    PyOutcome<StormMotion> storm_motion = read_storm_motion(args.storm_motion.get(), ny, nx);
    // The Python reference is dropped once it has been read; the returned record holds no Python
    // object.
    args.storm_motion = Ref();
    if (!storm_motion.ok()) return std::move(storm_motion.failure());
    // Every other option was already converted into this record; only its storm motion is
    // replaced.
    ComputeOptions options = std::move(args.options);
    options.storm_motion = std::move(storm_motion.value());
    return options;
}

}  // namespace tavrel::py
