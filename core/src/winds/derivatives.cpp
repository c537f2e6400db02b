/*
 * Computes horizontal derivatives of a row-major [ny][nx] field with one routine,
 * derivative_along, that walks lines of points. ddx walks each row with stride 1, ddy each column
 * with stride nx, and relative_vorticity subtracts the two results.
 */
#include "winds/derivatives.hpp"

#include <algorithm>

#include "buffers.hpp"
#include "error.hpp"

namespace tavrel::winds {

namespace {

// The derivative along one axis of n points, spacing h: each of the `lines` lines starts at
// first(line) and steps `stride` values from point to point.
template <class First>
std::vector<double> derivative_along(std::span<const double> f, std::size_t n, std::size_t lines,
                                     std::size_t stride, First first, double h) {
    std::vector<double> out = field_buffer(f.size());
    // With a single point no difference exists, so the buffer from field_buffer is returned
    // unchanged.
    if (n < 2) return out;
    const double a = 1.0 / h;
    const double b = 1.0 / (h + h);
    for (std::size_t line = 0; line < lines; ++line) {
        const double* in = f.data() + first(line);
        double* o = out.data() + first(line);
        // Offset of the line's last point; e.g. ddy with nx = 4, ny = 3 has stride 4 and last = 8.
        const std::size_t last = (n - 1) * stride;
        // The edges use a one-sided difference over one spacing, and the interior a centred one
        // over two spacings (b = 1/(2h)).
        o[0] = (in[stride] - in[0]) * a;
        for (std::size_t at = stride; at < last; at += stride)
            o[at] = (in[at + stride] - in[at - stride]) * b;
        o[last] = (in[last] - in[last - stride]) * a;
    }
    return out;
}

}  // namespace

std::vector<double> ddx(std::span<const double> f, std::size_t nx, std::size_t ny, double dx) {
    require(f.size() == nx * ny, "ddx: field size differs from nx*ny");
    return derivative_along(
        f, nx, ny, 1, [nx](std::size_t j) { return j * nx; }, dx);
}

std::vector<double> ddy(std::span<const double> f, std::size_t nx, std::size_t ny, double dy) {
    require(f.size() == nx * ny, "ddy: field size differs from nx*ny");
    return derivative_along(
        f, ny, nx, nx, [](std::size_t i) { return i; }, dy);
}

std::vector<double> relative_vorticity(std::span<const double> u, std::span<const double> v,
                                       std::size_t nx, std::size_t ny, double dx, double dy) {
    std::vector<double> zeta = ddx(v, nx, ny, dx);
    const std::vector<double> dudy = ddy(u, nx, ny, dy);
    // After the checks in ddx and ddy both results hold nx·ny values, so the min keeps all of
    // them.
    const std::size_t n = std::min(zeta.size(), dudy.size());
    zeta.resize(n);
    for (std::size_t p = 0; p < n; ++p) zeta[p] = zeta[p] - dudy[p];
    return zeta;
}

}  // namespace tavrel::winds
