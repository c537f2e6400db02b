#include "pool.hpp"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <cstdlib>
#include <optional>
#include <thread>

namespace tavrel {

namespace {

constexpr std::size_t MAX_THREADS = 65535;

// The decimal value of a text of digits only (saturating at MAX_THREADS + 1), or nothing.
std::optional<std::size_t> parse_count(const char* text) {
    if (text == nullptr || *text == '\0') return std::nullopt;
    std::size_t value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return std::nullopt;
        value = value * 10 + static_cast<std::size_t>(*p - '0');
        if (value > MAX_THREADS) value = MAX_THREADS + 1;
    }
    return value;
}

std::size_t capped(std::size_t n) { return n > MAX_THREADS ? MAX_THREADS : n; }

tbb::task_arena& arena() {
    // Made on first use and never destroyed: pool threads must outlive every static
    // destructor that might still submit work at exit.
    static tbb::task_arena* pool = [] {
        auto* a = new tbb::task_arena(static_cast<int>(pool_thread_count()));
        a->initialize();
        return a;
    }();
    return *pool;
}

}  // namespace

std::size_t thread_count_from(const char* tavrel_setting, const char* omp_setting,
                              std::size_t processors) {
    const std::size_t cpus = processors == 0 ? 1 : capped(processors);
    if (auto n = parse_count(tavrel_setting)) return *n == 0 ? cpus : capped(*n);
    if (auto n = parse_count(omp_setting); n && *n > 0) return capped(*n);
    return cpus;
}

std::size_t pool_thread_count() {
    static const std::size_t count =
        thread_count_from(std::getenv("TAVREL_NUM_THREADS"), std::getenv("OMP_NUM_THREADS"),
                          std::thread::hardware_concurrency());
    return count;
}

namespace detail {

void run_pieces(std::size_t n, const std::function<void(std::size_t, std::size_t)>& piece) {
    if (n == 0) return;
    arena().execute([&] {
        tbb::parallel_for(
            tbb::blocked_range<std::size_t>(0, n),
            [&](const tbb::blocked_range<std::size_t>& r) { piece(r.begin(), r.end()); });
    });
}

}  // namespace detail

}  // namespace tavrel
