// Storage for whole fields and chunks. Filling tens of megabytes of fresh memory costs more in
// page faults than in the work itself, so large buffers are hinted to huge pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

namespace tavrel {

// Asks for huge pages under the 2 MiB-aligned part of a large buffer not yet touched.
void hint_huge_pages(void* data, std::size_t bytes) noexcept;

// The machine's physical memory in bytes; the largest value when it cannot be learnt.
std::uint64_t physical_memory_bytes() noexcept;

// n zero-filled float64 values.
std::vector<double> field_buffer(std::size_t n);
// A copy of the values.
std::vector<double> field_copy(std::span<const double> values);

// The allocator of byte buffers that reads and the inflater fill completely: new elements are
// left uninitialised (explicit values, as in assign(n, 0), are still written).
template <class T>
struct BufferAllocator {
    using value_type = T;
    BufferAllocator() = default;
    template <class U>
    BufferAllocator(const BufferAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > std::size_t(-1) / sizeof(T)) throw std::bad_alloc();
        void* p = std::malloc(n == 0 ? 1 : n * sizeof(T));
        if (p == nullptr) throw std::bad_alloc();
        hint_huge_pages(p, n * sizeof(T));
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) noexcept { std::free(p); }

    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        std::construct_at(p, std::forward<Args>(args)...);
    }
    template <class U>
    bool operator==(const BufferAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace tavrel
