/*
 * Turns Python's pending error into text, raises errors from C++ strings, and lazily makes the
 * InternalFault class. take_error_description consumes the pending exception. raise_internal_fault
 * first discards whatever error is pending, then writes the fault to stderr and sets an
 * InternalFault.
 */
#include "py_errors.hpp"

#include <cstring>

#include "py_ref.hpp"

namespace tavrel::py {

namespace {

// Published once under the interpreter lock; a duplicate made by a racing thread is dropped.
PyObject* g_internal_fault = nullptr;

constexpr const char* kFaultFallback = "internal fault without a description";

}  // namespace

void raise_text(PyObject* type, std::string_view text) {
    Ref message = make_str(text);
    if (!message) return;  // the decoding error stays set
    PyErr_SetObject(type, message.get());
}

std::string take_error_description() {
    Ref error = Ref::steal(PyErr_GetRaisedException());
    // The result has the form "QualName: message", e.g. "ValueError: bad value". Either part may
    // be missing, and with neither the result is "unknown error".
    if (!error) return "unknown error";
    std::string out;
    Ref type_name = Ref::steal(PyType_GetQualName(Py_TYPE(error.get())));
    if (const char* name = type_name ? PyUnicode_AsUTF8(type_name.get()) : nullptr) out = name;
    Ref text = Ref::steal(PyObject_Str(error.get()));
    const char* message = text ? PyUnicode_AsUTF8(text.get()) : nullptr;
    // Clears any error raised while reading the name or the str() of the exception, so the
    // function returns with no error pending.
    PyErr_Clear();
    if (message && *message) {
        if (!out.empty()) out += ": ";
        out += message;
    }
    return out.empty() ? "unknown error" : out;
}

PyObject* internal_fault_class() {
    if (g_internal_fault) return g_internal_fault;
    PyObject* made = PyErr_NewExceptionWithDoc(
        "tavrel._tavrel.InternalFault",
        "A broken invariant inside the tavrel core. Not an Exception: it is not meant to be "
        "caught by ordinary error handling.",
        PyExc_BaseException, nullptr);
    if (!made) return nullptr;
    if (g_internal_fault) {
        Py_DECREF(made);
    } else {
        g_internal_fault = made;
    }
    return g_internal_fault;
}

void raise_internal_fault(const char* where, const char* text) noexcept {
    if (!text || !*text) text = kFaultFallback;
    // Cleared before and after printing, so neither an earlier error nor one raised by the write
    // interferes with the new exception.
    PyErr_Clear();
    PySys_FormatStderr("tavrel: internal fault in %s: %s\n", where, text);
    PyErr_Clear();
    PyObject* type = internal_fault_class();
    if (!type) return;
    PyObject* message =
        PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(std::strlen(text)), "replace");
    if (!message) return;
    PyErr_SetObject(type, message);
    Py_DECREF(message);
}

}  // namespace tavrel::py
