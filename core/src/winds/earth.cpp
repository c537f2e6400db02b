/*
 * Turns grid-relative winds to earth coordinates point by point, reusing one plane of angles for
 * every level.
 */
#include "winds/earth.hpp"

#include <algorithm>

#include "error.hpp"

namespace tavrel::winds {

EarthWinds rotate_to_earth(std::span<const double> u, std::span<const double> v,
                           std::span<const double> sin_a, std::span<const double> cos_a,
                           std::size_t n2d) {
    // The outputs are zero-filled to the input lengths, so when u and v differ in length the tail
    // of the longer one stays 0.
    EarthWinds out{std::vector<double>(u.size()), std::vector<double>(v.size())};
    const std::size_t n = std::min(u.size(), v.size());
    require(n == 0 || n2d > 0, "rotation of winds over an empty plane");
    require(n == 0 || (sin_a.size() >= std::min(n, n2d) && cos_a.size() >= std::min(n, n2d)),
            "rotation angle outside SINALPHA or COSALPHA");
    for (std::size_t i = 0; i < n; ++i) {
        // Point i takes the angle of its horizontal position; e.g. n2d = 100, i = 250 uses angle
        // 50.
        const std::size_t k = i % n2d;
        out.u[i] = earth_u(u[i], v[i], sin_a[k], cos_a[k]);
        out.v[i] = earth_v(u[i], v[i], sin_a[k], cos_a[k]);
    }
    return out;
}

}  // namespace tavrel::winds
