// Element-wise combination of fields, and the two NaN rules of the formulas.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "buffers.hpp"
#include "pool.hpp"

namespace tavrel {

// Below this many elements a loop stays on the calling thread: handing it to the pool would
// cost more than it saves.
inline constexpr std::size_t POOL_MIN_ELEMENTS = std::size_t{1} << 15;

// loop(begin, end) over ranges covering [0, n): split over the worker pool for large n. Each
// element is computed by the same scalar code either way, so the bits do not change.
template <class Loop>
void element_loop(std::size_t n, Loop loop) {
    if (n < POOL_MIN_ELEMENTS) {
        loop(std::size_t{0}, n);
    } else {
        detail::run_pieces(n, loop);
    }
}

// op(a[i], b[i], ...) for every index of the shortest field.
template <class Op, class... Fields>
std::vector<double> elementwise(Op op, const Fields&... fields) {
    const std::size_t n = std::min({fields.size()...});
    std::vector<double> out = field_buffer(n);
    element_loop(n, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) out[i] = op(fields[i]...);
    });
    return out;
}

// values[i] = op(values[i]) for every index, over the pool for large fields.
template <class Op>
void transform_in_place(std::vector<double>& values, Op op) {
    element_loop(values.size(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) values[i] = op(values[i]);
    });
}

// values[i] = values[i] + other[i], cut to the shorter of the two as elementwise would.
inline void add_in_place(std::vector<double>& values, const std::vector<double>& other) {
    if (other.size() < values.size()) values.resize(other.size());
    element_loop(values.size(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) values[i] = values[i] + other[i];
    });
}

// The larger of x and the floor, where a NaN x gives the floor.
inline double floor_at(double x, double floor) { return x > floor ? x : floor; }

// x clamped to [lo, hi], where a NaN x stays NaN.
inline double clamp_keep_nan(double x, double lo, double hi) {
    const double above = x < lo ? lo : x;
    return above > hi ? hi : above;
}

}  // namespace tavrel
