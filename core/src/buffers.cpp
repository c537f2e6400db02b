/*
 * Allocation helpers for large float64 fields, plus a read of the machine's memory size. Each
 * field helper reserves first, asks for huge pages on the still-untouched block, then fills it, so
 * the first-touch page faults land on the hinted range.
 */
#include "buffers.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace tavrel {

void hint_huge_pages(void* data, std::size_t bytes) noexcept {
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    if (bytes < 2 * kHugePage) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    // Rounds inward to 2 MiB bounds: a buffer starting at 3 MiB with 6 MiB of bytes advises 4 MiB
    // to 8 MiB; buffers under 4 MiB are skipped.
    const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (begin + bytes) & ~(kHugePage - 1);
    // Only a hint: where huge pages are off the call fails and nothing changes.
    if (last > first) (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

std::uint64_t physical_memory_bytes() noexcept {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGE_SIZE);
    std::uint64_t bytes = 0;
    // Overflow of pages × page size also reports UINT64_MAX.
    if (pages <= 0 || page_size <= 0 ||
        __builtin_mul_overflow(static_cast<std::uint64_t>(pages),
                               static_cast<std::uint64_t>(page_size), &bytes)) {
        return UINT64_MAX;
    }
    return bytes;
}

std::vector<double> field_buffer(std::size_t n) {
    std::vector<double> values;
    values.reserve(n);
    hint_huge_pages(values.data(), n * sizeof(double));
    values.resize(n);
    return values;
}

std::vector<double> field_copy(std::span<const double> source) {
    std::vector<double> values;
    values.reserve(source.size());
    hint_huge_pages(values.data(), source.size() * sizeof(double));
    values.assign(source.begin(), source.end());
    return values;
}

}  // namespace tavrel
