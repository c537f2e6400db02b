// The entry points that compute or list variables: methods of TavrelFile and module functions.
#pragma once

#include <Python.h>

#include <span>

namespace tavrel::py {

// Method table entries of the class: getvar and getvar_all_times.
std::span<PyMethodDef> compute_methods();

// The module functions getvar, getvar_all_times and list_variables, in that order.
std::span<PyMethodDef> module_functions();

}  // namespace tavrel::py
