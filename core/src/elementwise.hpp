// Element-wise combination of fields, and the two NaN rules of the formulas.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "buffers.hpp"

namespace tavrel {

// op(a[i], b[i], ...) for every index of the shortest field.
template <class Op, class... Fields>
std::vector<double> elementwise(Op op, const Fields&... fields) {
    const std::size_t n = std::min({fields.size()...});
    std::vector<double> out = field_buffer(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = op(fields[i]...);
    return out;
}

// The larger of x and the floor, where a NaN x gives the floor.
inline double floor_at(double x, double floor) { return x > floor ? x : floor; }

// x clamped to [lo, hi], where a NaN x stays NaN.
inline double clamp_keep_nan(double x, double lo, double hi) {
    const double above = x < lo ? lo : x;
    return above > hi ? hi : above;
}

}  // namespace tavrel
