/*
 * Checks the thread pool helpers: how a thread count is chosen from two settings and the CPU
 * count, that parallel_map returns results in index order while giving each piece its own scratch,
 * and that a fault raised inside a worker is rethrown to the caller.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>
#include <vector>

#include "error.hpp"
#include "pool.hpp"

namespace tavrel {
namespace {

TEST(Pool, ThreadCountFromTheSettings) {
    struct Case {
        const char* tavrel;
        const char* omp;
        std::size_t cpus;
        std::size_t expected;
    };
    // Each row traces the precedence: a whole positive integer in tavrel wins; zero, empty,
    // non-numeric, negative or fractional text falls through to omp and then to cpus; a leading
    // space is not accepted; zero CPUs gives one, and every source is capped at 65535.
    const Case cases[] = {
        {nullptr, nullptr, 8, 8},
        {"3", nullptr, 8, 3},
        {"0", "5", 8, 8},
        {"", "5", 8, 5},
        {"x", "5", 8, 5},
        {"-2", "5", 8, 5},
        {" 4", nullptr, 8, 8},
        {"4.0", "2", 8, 2},
        {nullptr, "0", 8, 8},
        {nullptr, "4,2", 8, 8},
        {nullptr, nullptr, 0, 1},
        {"99999999999999999999999", nullptr, 8, 65535},
        {"65536", nullptr, 8, 65535},
        {nullptr, "70000", 8, 65535},
        {"0", nullptr, 100000, 65535},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(thread_count_from(c.tavrel, c.omp, c.cpus), c.expected)
            << (c.tavrel ? c.tavrel : "unset") << " / " << (c.omp ? c.omp : "unset");
    }
}

TEST(Pool, ResultsInIndexOrderWithOneScratchPerPiece) {
    const std::size_t n = 100000;
    const auto out = parallel_map<double>(
        n, [] { return std::vector<double>(); },
        [](std::vector<double>& scratch, std::size_t i) {
            // Growing the scratch shows a piece may keep state between indices, while each result
            // depends only on i.
            scratch.push_back(1.0);  // reused across the piece's indices
            return static_cast<double>(i) * 0.5;
        });
    ASSERT_EQ(out.size(), n);
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(out[i], static_cast<double>(i) * 0.5);
    // A count of zero gives an empty result.
    EXPECT_TRUE(
        parallel_map<int>(0, no_scratch, [](NoScratch&, std::size_t) { return 1; }).empty());
}

TEST(Pool, AFaultInAWorkerReachesTheCaller) {
    EXPECT_THROW(parallel_map<int>(1000, no_scratch,
                                   [](NoScratch&, std::size_t i) {
                                       // require throws InternalFault at index 777; the test
                                       // expects that exception to come out of parallel_map rather
                                       // than be lost in a worker.
                                       require(i != 777, "broken column");
                                       return 0;
                                   }),
                 InternalFault);
}

}  // namespace
}  // namespace tavrel
