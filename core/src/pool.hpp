// The process-wide worker pool: parallel maps over index ranges, results in index order.
//
// The calling thread blocks until every index is done. Each piece of work builds one scratch
// value and reuses it for all of its indices, so column loops allocate once per piece. Bodies
// run on pool threads: they may read shared, read-only arrays but never the file's cache or a
// Python object. Because every index writes only its own slot, the results do not depend on the
// thread count.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

namespace tavrel {

// Threads of the pool: TAVREL_NUM_THREADS when it holds a positive integer (0 selects the
// processor count), else OMP_NUM_THREADS when it holds a positive integer, else the number of
// logical processors (1 when unknown); at most 65,535. Read once, when the pool is made.
std::size_t pool_thread_count();

// The thread count that the two settings and a processor count give (exposed for tests).
std::size_t thread_count_from(const char* tavrel_setting, const char* omp_setting,
                              std::size_t processors);

namespace detail {
// Runs piece(begin, end) over disjoint ranges covering [0, n) on the pool and waits.
void run_pieces(std::size_t n, const std::function<void(std::size_t, std::size_t)>& piece);
}  // namespace detail

// out[i] = body(scratch, i) for every i of out, with scratch = make_scratch() once per piece.
template <class R, class MakeScratch, class Body>
void parallel_map_into(std::span<R> out, MakeScratch make_scratch, Body body) {
    detail::run_pieces(out.size(), [&](std::size_t begin, std::size_t end) {
        auto scratch = make_scratch();
        for (std::size_t i = begin; i < end; ++i) out[i] = body(scratch, i);
    });
}

// The results of body(scratch, i) for i = 0 … n − 1, in index order.
template <class R, class MakeScratch, class Body>
std::vector<R> parallel_map(std::size_t n, MakeScratch make_scratch, Body body) {
    std::vector<R> out(n);
    parallel_map_into(std::span<R>(out), make_scratch, body);
    return out;
}

// No scratch needed.
struct NoScratch {};
inline NoScratch no_scratch() { return {}; }

}  // namespace tavrel
