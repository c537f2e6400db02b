/*
 * Maps Python call arguments onto a fixed list of parameters, gives the interpreter's usual
 * TypeError texts, and converts single values. Both forms of match_arguments work in three steps.
 * First place_positional fills the positional slots and resets every later slot to null. Then
 * place_keyword drops each keyword into its slot. Last, check_required reports every missing
 * required parameter in one message. Slots hold borrowed pointers, and null means the argument was
 * not given. Each convert_* function returns false with an error set, and name_argument_in_error
 * can then rewrite a plain TypeError so it names the parameter.
 */
#include "py_args.hpp"

#include <cstring>
#include <vector>

#include "py_ref.hpp"

namespace tavrel::py {

namespace {

bool too_many_positional(const ArgSpec& spec, std::size_t given) {
    // The exact-count wording is used only when every parameter is required; e.g. 3 names, 1
    // required and 5 given reads "takes from 1 to 3 positional arguments but 5 were given".
    const char* verb = given == 1 ? "was" : "were";
    if (spec.required == spec.names.size()) {
        PyErr_Format(PyExc_TypeError, "%s takes %zu positional arguments but %zu %s given",
                     spec.function, spec.names.size(), given, verb);
    } else {
        PyErr_Format(PyExc_TypeError,
                     "%s takes from %zu to %zu positional arguments but %zu %s given",
                     spec.function, spec.required, spec.names.size(), given, verb);
    }
    return false;
}

// Puts one keyword argument into its parameter's slot.
bool place_keyword(const ArgSpec& spec, PyObject* key, PyObject* value, std::span<PyObject*> out) {
    for (std::size_t i = 0; i < spec.names.size(); ++i) {
        // A key that is not a str matches no name and falls through to the unexpected-keyword
        // error. A slot that is already filled, by position or by an earlier keyword, counts as a
        // duplicate.
        if (PyUnicode_Check(key) && PyUnicode_CompareWithASCIIString(key, spec.names[i]) == 0) {
            if (out[i]) {
                PyErr_Format(PyExc_TypeError, "%s got multiple values for argument '%s'",
                             spec.function, spec.names[i]);
                return false;
            }
            out[i] = value;
            return true;
        }
    }
    PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%S'", spec.function, key);
    return false;
}

// "'a'", "'a' and 'b'", "'a', 'b', and 'c'"
std::string quoted_list(const std::vector<const char*>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i != 0) {
            // The comma is added only for three or more names. For a, b, c: i=1 adds ", " and i=2
            // adds ", and ", giving "'a', 'b', and 'c'"; for two names the result is "'a' and
            // 'b'".
            if (names.size() > 2) text += ',';
            text += i + 1 == names.size() ? " and " : " ";
        }
        text += '\'';
        text += names[i];
        text += '\'';
    }
    return text;
}

bool check_required(const ArgSpec& spec, std::span<PyObject*> out) {
    std::vector<const char*> missing;
    // Only the first `required` slots are checked; optional slots may stay null.
    for (std::size_t i = 0; i < spec.required; ++i) {
        if (!out[i]) missing.push_back(spec.names[i]);
    }
    if (missing.empty()) return true;
    PyErr_Format(PyExc_TypeError, "%s missing %zu required positional %s: %s", spec.function,
                 missing.size(), missing.size() == 1 ? "argument" : "arguments",
                 quoted_list(missing).c_str());
    return false;
}

bool place_positional(const ArgSpec& spec, PyObject* const* args, std::size_t nargs,
                      std::span<PyObject*> out) {
    // The count is checked before any slot is written. Every slot of out is then reset, so stale
    // pointers never survive into the match.
    if (nargs > spec.names.size()) return too_many_positional(spec, nargs);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = i < nargs ? args[i] : nullptr;
    return true;
}

bool is_numpy_bool(PyObject* object) {
    PyTypeObject* type = Py_TYPE(object);
    // A NumPy bool scalar is recognised by its type's __module__ and name, without importing
    // NumPy, and both "bool_" and "bool" are accepted. A failure to read either one is cleared and
    // counts as not a NumPy bool.
    Ref module =
        Ref::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__module__"));
    Ref name = Ref::steal(PyType_GetName(type));
    if (!module || !name || !PyUnicode_Check(module.get())) {
        PyErr_Clear();
        return false;
    }
    return PyUnicode_CompareWithASCIIString(module.get(), "numpy") == 0 &&
           (PyUnicode_CompareWithASCIIString(name.get(), "bool_") == 0 ||
            PyUnicode_CompareWithASCIIString(name.get(), "bool") == 0);
}

}  // namespace

bool match_arguments(const ArgSpec& spec, PyObject* const* args, std::size_t nargs,
                     PyObject* kwnames, std::span<PyObject*> out) {
    if (!place_positional(spec, args, nargs, out)) return false;
    const Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    for (Py_ssize_t k = 0; k < nkw; ++k) {
        // In vectorcall form the keyword values follow the positional ones in args, at index nargs
        // + k.
        if (!place_keyword(spec, PyTuple_GET_ITEM(kwnames, k), args[nargs + k], out)) return false;
    }
    return check_required(spec, out);
}

bool match_arguments(const ArgSpec& spec, PyObject* args, PyObject* kwargs,
                     std::span<PyObject*> out) {
    const auto nargs = static_cast<std::size_t>(PyTuple_GET_SIZE(args));
    // PySequence_Fast_ITEMS reads the tuple's item array directly, which gives the same
    // pointer-array form that vectorcall uses.
    if (!place_positional(spec, PySequence_Fast_ITEMS(args), nargs, out)) return false;
    if (kwargs) {
        Py_ssize_t pos = 0;
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        while (PyDict_Next(kwargs, &pos, &key, &value)) {
            if (!place_keyword(spec, key, value, out)) return false;
        }
    }
    return check_required(spec, out);
}

bool raise_wrong_type(PyObject* object, const char* expected) {
    Ref name = Ref::steal(PyType_GetQualName(Py_TYPE(object)));
    // If the type's name cannot be read, the error from that attempt stays set instead of the
    // TypeError.
    if (!name) return false;
    PyErr_Format(PyExc_TypeError, "'%U' object cannot be converted to '%s'", name.get(), expected);
    return false;
}

bool convert_text(PyObject* object, std::string& out) {
    if (!PyUnicode_Check(object)) return raise_wrong_type(object, "str");
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(object, &size);
    if (!text) return false;
    out.assign(text, static_cast<std::size_t>(size));
    return true;
}

bool convert_index(PyObject* object, std::uint64_t& out) {
    Ref index;
    // Objects that are not int go through __index__, so index-like objects are accepted and floats
    // are refused. Negative values, or values above 2^64-1, make PyLong_AsUnsignedLongLong raise
    // OverflowError.
    if (!PyLong_Check(object)) {
        index = Ref::steal(PyNumber_Index(object));
        if (!index) return false;
        object = index.get();
    }
    const unsigned long long value = PyLong_AsUnsignedLongLong(object);
    // The all-ones result is also a valid value (2^64-1), so only a pending error marks a failure.
    if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return false;
    out = value;
    return true;
}

bool convert_float(PyObject* object, double& out) {
    // Exact floats read the value directly; other objects go through __float__ or __index__ in
    // PyFloat_AsDouble.
    if (PyFloat_CheckExact(object)) {
        out = PyFloat_AS_DOUBLE(object);
        return true;
    }
    const double value = PyFloat_AsDouble(object);
    if (value == -1.0 && PyErr_Occurred()) return false;
    out = value;
    return true;
}

bool convert_flag(PyObject* object, bool& out) {
    // Only real bools and NumPy bool scalars are accepted; ints such as 0 or 1 get a TypeError.
    if (PyBool_Check(object)) {
        out = object == Py_True;
        return true;
    }
    if (!is_numpy_bool(object)) return raise_wrong_type(object, "bool");
    PyNumberMethods* number = Py_TYPE(object)->tp_as_number;
    if (!number || !number->nb_bool) return raise_wrong_type(object, "bool");
    // nb_bool returns a negative value, with an error set, when it fails.
    const int truth = number->nb_bool(object);
    if (truth < 0) return false;
    out = truth != 0;
    return true;
}

void name_argument_in_error(const char* name) {
    Ref error = Ref::steal(PyErr_GetRaisedException());
    // Only an exception whose class is exactly TypeError is rewritten; subclasses and other errors
    // are put back unchanged.
    if (!error || !Py_IS_TYPE(error.get(), reinterpret_cast<PyTypeObject*>(PyExc_TypeError))) {
        PyErr_SetRaisedException(error.release());
        return;
    }
    // %S applies str() to the old exception, so the new message keeps the original text after the
    // argument's name.
    Ref text = Ref::steal(PyUnicode_FromFormat("argument '%s': %S", name, error.get()));
    if (!text) return;
    Ref renamed = Ref::steal(PyObject_CallOneArg(PyExc_TypeError, text.get()));
    if (!renamed) return;
    // PyException_GetCause returns a new reference, which SetCause steals, so the cause moves to
    // the new exception without an extra reference.
    PyException_SetCause(renamed.get(), PyException_GetCause(error.get()));
    PyErr_SetRaisedException(renamed.release());
}

}  // namespace tavrel::py
