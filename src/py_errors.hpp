// How failures leave the module: core errors, our own Python errors, and internal faults.
#pragma once

#include <Python.h>

#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "error.hpp"

namespace tavrel::py {

// A failure not yet raised: the exception class and its text. The exception object itself is
// made only when the failure is raised.
struct PyFailure {
    PyObject* type;  // a built-in exception class (never released)
    std::string text;
};

// A value, or the failure that stands in its place.
template <class T>
class PyOutcome {
public:
    PyOutcome(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    PyOutcome(PyFailure failure) : v_(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return v_.index() == 0; }
    T& value() { return std::get<0>(v_); }
    PyFailure& failure() { return std::get<1>(v_); }

private:
    std::variant<T, PyFailure> v_;
};

// Sets the Python error `type(text)`; the text is UTF-8.
void raise_text(PyObject* type, std::string_view text);
inline void raise(const PyFailure& failure) { raise_text(failure.type, failure.text); }
inline void raise_core_error(PyObject* type, const CoreError& error) {
    raise_text(type, error.display());
}

// "TypeName: message" of the pending Python error, which is cleared.
std::string take_error_description();

// The exception class of internal faults (derived from BaseException), made on first use.
// Null with a Python error set when it cannot be made.
PyObject* internal_fault_class();

// Reports the fault on stderr and raises it as the internal-fault exception. Never throws.
void raise_internal_fault(const char* where, const char* text) noexcept;

// Runs one Python entry point: C++ exceptions never cross into the interpreter.
template <class Body>
PyObject* guard(const char* where, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& fault) {
        raise_internal_fault(where, fault.what());
    } catch (...) {
        raise_internal_fault(where, nullptr);
    }
    return nullptr;
}

}  // namespace tavrel::py
