// Arguments of the Python entry points: matching by position and keyword, and the conversions
// of each parameter, with the interpreter's usual error texts.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tavrel::py {

// The parameters of one entry point, all positional-or-keyword; the first `required` ones
// have no default.
struct ArgSpec {
    const char* function;  // as written in messages: "TavrelFile.getvar()", "getvar()"
    std::span<const char* const> names;
    std::size_t required;
};

// Matches vectorcall arguments to the parameters: `out` gets one borrowed object per parameter,
// null when it was not given. False with a TypeError set on a mismatch.
bool match_arguments(const ArgSpec& spec, PyObject* const* args, std::size_t nargs,
                     PyObject* kwnames, std::span<PyObject*> out);
// The same for a tuple and an optional dict of keywords (the constructor's calling form).
bool match_arguments(const ArgSpec& spec, PyObject* args, PyObject* kwargs,
                     std::span<PyObject*> out);

// TypeError "'<type>' object cannot be converted to '<expected>'"; returns false.
bool raise_wrong_type(PyObject* object, const char* expected);

// Conversions of one value. False with the converter's error set.
bool convert_text(PyObject* object, std::string& out);
bool convert_index(PyObject* object, std::uint64_t& out);
bool convert_float(PyObject* object, double& out);
bool convert_flag(PyObject* object, bool& out);

// Replaces a pending TypeError (of exactly that class) with "argument '<name>': <text>",
// keeping its cause; any other error is left as it is.
void name_argument_in_error(const char* name);

// A required parameter: converted, its TypeError naming the parameter.
template <class T>
bool convert_argument(PyObject* object, const char* name, bool (*convert)(PyObject*, T&), T& out) {
    if (convert(object, out)) return true;
    name_argument_in_error(name);
    return false;
}

// An optional parameter: absent when not given or None.
template <class T>
bool convert_argument(PyObject* object, const char* name, bool (*convert)(PyObject*, T&),
                      std::optional<T>& out) {
    out.reset();
    if (!object || object == Py_None) return true;
    T value{};
    if (!convert_argument(object, name, convert, value)) return false;
    out = std::move(value);
    return true;
}

}  // namespace tavrel::py
