/*
 * Implements getvar and getvar_all_times in two forms: as TavrelFile methods, and as module
 * functions that take the file as their first argument. It also implements list_variables. Every
 * compute entry point goes through call_compute. It matches the arguments against a static
 * ArgSpec, takes the file handle from self or from the first argument, and converts the rest into
 * ComputeArgs. run_compute then builds the options, computes, and hands the result buffer to
 * NumPy. Each entry point is wrapped in guard under the same name that its error texts use.
 */
#include "py_compute.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "compute/dispatch.hpp"
#include "compute/registry.hpp"
#include "py_args.hpp"
#include "py_array.hpp"
#include "py_errors.hpp"
#include "py_file.hpp"
#include "py_opts.hpp"
#include "py_ref.hpp"

namespace tavrel::py {

namespace {

// Docstring signature text; it must list the same names, in the same order, as
// TAVREL_OPTION_NAMES, because convert_compute_args reads the slots in that order.
#define TAVREL_OPTION_SIGNATURE                                                           \
    "units=None, parcel_type=None, storm_motion=None, top_m=None, bottom_m=None, "        \
    "depth_m=None, parcel_pressure=None, parcel_temperature=None, parcel_dewpoint=None, " \
    "bottom_p=None, top_p=None, layer_type=None, use_virtual=None, lake_interp=None, "    \
    "use_varint=None, use_liqskin=None"

#define TAVREL_OPTION_NAMES                                                                        \
    "units", "parcel_type", "storm_motion", "top_m", "bottom_m", "depth_m", "parcel_pressure",     \
        "parcel_temperature", "parcel_dewpoint", "bottom_p", "top_p", "layer_type", "use_virtual", \
        "lake_interp", "use_varint", "use_liqskin"

// Each list starts with its leading parameters and ends with the 16 option names; this slot order
// is the order in which convert_compute_args consumes them.
const char* const kMethodGetvarParams[] = {"name", "timeidx", TAVREL_OPTION_NAMES};
const char* const kMethodAllTimesParams[] = {"name", TAVREL_OPTION_NAMES};
const char* const kFunctionGetvarParams[] = {"tavrelfile", "name", "timeidx", TAVREL_OPTION_NAMES};
const char* const kFunctionAllTimesParams[] = {"tavrelfile", "name", TAVREL_OPTION_NAMES};

// The last field counts the required parameters: only name for the methods, and tavrelfile plus
// name for the functions. timeidx and every option are absent unless given.
const ArgSpec kMethodGetvar{"TavrelFile.getvar()", kMethodGetvarParams, 1};
const ArgSpec kMethodAllTimes{"TavrelFile.getvar_all_times()", kMethodAllTimesParams, 1};
const ArgSpec kFunctionGetvar{"getvar()", kFunctionGetvarParams, 2};
const ArgSpec kFunctionAllTimes{"getvar_all_times()", kFunctionAllTimesParams, 2};

// The longest list (3 + 16 = 19 names), so one stack array can hold the slots of any entry point.
constexpr std::size_t kMaxParams = std::size(kFunctionGetvarParams);

struct ComputeArgs {
    std::string name;
    std::optional<std::uint64_t> timeidx;
    OptionArgs options;
};

// Converts the slots after the handle, in parameter order; the first failure ends it.
bool convert_compute_args(std::span<PyObject* const> slots, bool with_timeidx, ComputeArgs& out) {
    // i walks the slots in parameter order. It skips timeidx for the all-times forms, which
    // matches their shorter name lists.
    std::size_t i = 0;
    ComputeOptions& o = out.options.options;
    if (!convert_argument(slots[i++], "name", convert_text, out.name)) return false;
    if (with_timeidx && !convert_argument(slots[i++], "timeidx", convert_index, out.timeidx)) {
        return false;
    }
    if (!convert_argument(slots[i++], "units", convert_text, o.units)) return false;
    if (!convert_argument(slots[i++], "parcel_type", convert_text, o.parcel_type)) return false;
    // storm_motion is not converted here; a non-None object is kept as a reference and handed on
    // to build_compute_options.
    PyObject* storm_motion = slots[i++];
    if (storm_motion && storm_motion != Py_None)
        out.options.storm_motion = Ref::borrow(storm_motion);
    // The && chain stops at the first failed conversion, leaving that parameter's error set.
    return convert_argument(slots[i++], "top_m", convert_float, o.top_m) &&
           convert_argument(slots[i++], "bottom_m", convert_float, o.bottom_m) &&
           convert_argument(slots[i++], "depth_m", convert_float, o.depth_m) &&
           convert_argument(slots[i++], "parcel_pressure", convert_float, o.parcel_pressure) &&
           convert_argument(slots[i++], "parcel_temperature", convert_float,
                            o.parcel_temperature) &&
           convert_argument(slots[i++], "parcel_dewpoint", convert_float, o.parcel_dewpoint) &&
           convert_argument(slots[i++], "bottom_p", convert_float, o.bottom_p) &&
           convert_argument(slots[i++], "top_p", convert_float, o.top_p) &&
           convert_argument(slots[i++], "layer_type", convert_text, o.layer_type) &&
           convert_argument(slots[i++], "use_virtual", convert_flag, o.use_virtual) &&
           convert_argument(slots[i++], "lake_interp", convert_float, o.lake_interp) &&
           convert_argument(slots[i++], "use_varint", convert_flag, o.use_varint) &&
           convert_argument(slots[i++], "use_liqskin", convert_flag, o.use_liqskin);
}

// Options first: a malformed storm_motion is reported before any check of the core.
PyObject* run_compute(const TavrelFile& file, ComputeArgs args, bool all_times) {
    PyOutcome<ComputeOptions> options =
        build_compute_options(file.ny(), file.nx(), std::move(args.options));
    if (!options.ok()) {
        raise(options.failure());
        return nullptr;
    }
    Result<VarOutput> output =
        all_times ? compute_all_times(file, args.name, options.value())
                  : compute_variable(file, args.name, args.timeidx, options.value());
    // Core failures become RuntimeError. output_to_array can also return null, with a RuntimeError
    // set, when the values do not fit the shape.
    if (!output.ok()) {
        raise_core_error(PyExc_RuntimeError, output.error());
        return nullptr;
    }
    return output_to_array(std::move(output).value()).release();
}

PyObject* run_getvar(const TavrelFile& file, ComputeArgs args) {
    return run_compute(file, std::move(args), false);
}

PyObject* run_getvar_all_times(const TavrelFile& file, ComputeArgs args) {
    return run_compute(file, std::move(args), true);
}

// One compute entry point: match, take the handle, convert, run.
PyObject* call_compute(const ArgSpec& spec, PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                       PyObject* kwnames, bool all_times) {
    // Value-initialised to nulls; only the first names.size() entries are used as slots.
    std::array<PyObject*, kMaxParams> storage{};
    std::span<PyObject*> slots(storage.data(), spec.names.size());
    // PyVectorcall_NARGS removes the PY_VECTORCALL_ARGUMENTS_OFFSET flag from nargs before the
    // count is used.
    if (!match_arguments(spec, args, static_cast<std::size_t>(PyVectorcall_NARGS(nargs)), kwnames,
                         slots)) {
        return nullptr;
    }
    PyObject* handle = self;
    std::span<PyObject* const> rest = slots;
    // The module-function wrappers below pass a null self to mark this case.
    if (!handle) {  // a module function: the handle is its first argument
        PyTypeObject* type = tavrel_file_type();
        if (!type) return nullptr;
        handle = slots[0];
        // PyObject_TypeCheck accepts subclasses of TavrelFile too. A wrong object gets a TypeError
        // that names the tavrelfile argument.
        if (!PyObject_TypeCheck(handle, type)) {
            raise_wrong_type(handle, "TavrelFile");
            name_argument_in_error("tavrelfile");
            return nullptr;
        }
        rest = rest.subspan(1);
    }
    // Taken before the conversions and held until this function returns, so it covers the whole
    // compute.
    SharedBorrow borrow(handle);
    ComputeArgs converted;
    // Passed as !all_times because only the single-time form has a timeidx slot.
    if (!convert_compute_args(rest, !all_times, converted)) return nullptr;
    return all_times ? run_getvar_all_times(borrow.file(), std::move(converted))
                     : run_getvar(borrow.file(), std::move(converted));
}

PyObject* method_getvar(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames) {
    return guard(kMethodGetvar.function,
                 [&] { return call_compute(kMethodGetvar, self, args, nargs, kwnames, false); });
}

PyObject* method_getvar_all_times(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                  PyObject* kwnames) {
    return guard(kMethodAllTimes.function,
                 [&] { return call_compute(kMethodAllTimes, self, args, nargs, kwnames, true); });
}

PyObject* function_getvar(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard(kFunctionGetvar.function, [&] {
        return call_compute(kFunctionGetvar, nullptr, args, nargs, kwnames, false);
    });
}

PyObject* function_getvar_all_times(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                    PyObject* kwnames) {
    return guard(kFunctionAllTimes.function, [&] {
        return call_compute(kFunctionAllTimes, nullptr, args, nargs, kwnames, true);
    });
}

PyObject* function_list_variables(PyObject*, PyObject*) {
    return guard("list_variables()", []() -> PyObject* {
        // The list is created at full size and each slot is filled once with PyList_SET_ITEM,
        // which steals entry; on an early return, unfilled slots stay null and the Ref drops the
        // list.
        Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(VARIABLE_REGISTRY.size())));
        if (!list) return nullptr;
        Py_ssize_t i = 0;
        for (const VariableDef& def : VARIABLE_REGISTRY) {
            Ref name = make_str(def.name);
            Ref description = make_str(def.description);
            Ref units = make_str(def.units);
            if (!name || !description || !units) return nullptr;
            PyObject* entry = PyTuple_Pack(3, name.get(), description.get(), units.get());
            if (!entry) return nullptr;
            PyList_SET_ITEM(list.get(), i++, entry);
        }
        return list.release();
    });
}

template <class Fn>
PyCFunction as_cfunction(Fn fn) {
    // The fastcall functions take four parameters; the METH_FASTCALL | METH_KEYWORDS flag makes
    // the interpreter call them with that signature, despite the PyCFunction type stored.
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(fn));
}

constexpr int kFastcall = METH_FASTCALL | METH_KEYWORDS;

// Each docstring starts with a signature line, followed by "--" and a blank line, which the
// interpreter turns into __text_signature__ for help() and inspect.
std::array<PyMethodDef, 2> g_methods = {{
    {"getvar", as_cfunction(method_getvar), kFastcall,
     "getvar($self, name, timeidx=None, " TAVREL_OPTION_SIGNATURE
     ")\n--\n\nCompute a diagnostic variable."},
    {"getvar_all_times", as_cfunction(method_getvar_all_times), kFastcall,
     "getvar_all_times($self, name, " TAVREL_OPTION_SIGNATURE ")\n--\n\n"},
}};

// list_variables is METH_NOARGS, so it already has the PyCFunction signature and needs no cast;
// its second parameter is always null.
std::array<PyMethodDef, 3> g_functions = {{
    {"getvar", as_cfunction(function_getvar), kFastcall,
     "getvar(tavrelfile, name, timeidx=None, " TAVREL_OPTION_SIGNATURE
     ")\n--\n\nCompute a diagnostic variable from a WRF file."},
    {"getvar_all_times", as_cfunction(function_getvar_all_times), kFastcall,
     "getvar_all_times(tavrelfile, name, " TAVREL_OPTION_SIGNATURE
     ")\n--\n\nCompute and stack all timesteps for a diagnostic variable."},
    {"list_variables", function_list_variables, METH_NOARGS,
     "list_variables()\n--\n\nList all supported variable names."},
}};

}  // namespace

// Both spans point into static arrays, so the PyMethodDef entries outlive any function or type
// built from them.
std::span<PyMethodDef> compute_methods() { return g_methods; }

std::span<PyMethodDef> module_functions() { return g_functions; }

}  // namespace tavrel::py
