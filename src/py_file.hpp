// The Python class TavrelFile: one open core file handle per object.
#pragma once

#include <Python.h>

#include <atomic>
#include <cstdint>

#include "file.hpp"

namespace tavrel::py {

struct PyTavrelFile {
    PyObject_HEAD TavrelFile file;
    std::atomic<std::uint64_t> borrows;
};

// The class object, built once on first need. Null with a Python error set when it cannot be
// built.
PyTypeObject* tavrel_file_type();

// A shared borrow of the object's handle for the duration of one property read or call.
class SharedBorrow {
public:
    explicit SharedBorrow(PyObject* self) : self_(reinterpret_cast<PyTavrelFile*>(self)) {
        self_->borrows.fetch_add(1, std::memory_order_acquire);
    }
    ~SharedBorrow() { self_->borrows.fetch_sub(1, std::memory_order_release); }
    SharedBorrow(const SharedBorrow&) = delete;
    SharedBorrow& operator=(const SharedBorrow&) = delete;

    const TavrelFile& file() const { return self_->file; }

private:
    PyTavrelFile* self_;
};

}  // namespace tavrel::py
