/*
 * Builds one column's wind profile from flat 3-D fields, then interpolates and averages along it.
 * column_wind_profile reuses the profile's vectors and puts the 10-m wind at height 0 below the
 * model levels. interp_with_fraction is the one search that interp_wind_at_height and
 * pw_mean_wind_from_surface both rely on, so heights that do not rise give the lowest bracketing
 * pair rather than an error.
 */
#include "winds/column_profile.hpp"

#include <cmath>

#include "error.hpp"

namespace tavrel::winds {

void column_wind_profile(std::span<const double> u3d, std::span<const double> v3d,
                         std::span<const double> z3d, double u10_c, double v10_c, std::size_t nz,
                         std::size_t nxny, std::size_t c, WindProfile& profile) {
    profile.u.assign(1, u10_c);
    profile.v.assign(1, v10_c);
    profile.z.assign(1, 0.0);
    for (std::size_t k = 0; k < nz; ++k) {
        // Level k of column c lies k whole planes past c; e.g. nxny = 100, c = 7, k = 2 gives
        // index 207.
        const std::size_t at = c + k * nxny;
        require(at < u3d.size() && at < v3d.size() && at < z3d.size(),
                "column wind profile beyond its fields");
        profile.u.push_back(u3d[at]);
        profile.v.push_back(v3d[at]);
        profile.z.push_back(z3d[at]);
    }
}

double interp_with_fraction(std::span<const double> values, std::span<const double> z, double h) {
    const std::size_t n = z.size();
    require(n > 0 && values.size() >= n, "interpolation on an empty or short profile");
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (z[i] <= h && h < z[i + 1]) {
            const double f = (h - z[i]) / (z[i + 1] - z[i]);
            return values[i] + (values[i + 1] - values[i]) * f;
        }
    }
    return h <= z[0] ? values[0] : values[n - 1];
}

Wind interp_wind_at_height(std::span<const double> u, std::span<const double> v,
                           std::span<const double> z, double h) {
    return {interp_with_fraction(u, z, h), interp_with_fraction(v, z, h)};
}

Wind pw_mean_wind_from_surface(std::span<const double> u, std::span<const double> v,
                               std::span<const double> z, std::span<const double> p, double depth) {
    require(u.size() == z.size() && v.size() == z.size() && p.size() == z.size(),
            "wind profile arrays of unequal lengths");
    struct Point {
        double u, v, p;
    };
    const Wind surface = interp_wind_at_height(u, v, z, 0.0);
    const Wind top = interp_wind_at_height(u, v, z, depth);
    double su = 0.0, sv = 0.0, sw = 0.0;
    Point last{surface.u, surface.v, interp_with_fraction(p, z, 0.0)};
    // Each step adds the trapezoid from the previous point to next, weighted by the absolute
    // pressure difference, so rising and falling pressure both count as positive weight.
    const auto add = [&](const Point& next) {
        const double w = std::fabs(last.p - next.p);
        su += ((last.u + next.u) * 0.5) * w;
        sv += ((last.v + next.v) * 0.5) * w;
        sw += w;
        last = next;
    };
    for (std::size_t j = 0; j < z.size(); ++j) {
        // Only levels strictly inside (0, depth) join, because the surface and top points come
        // from interpolation; a level exactly at 0 or at depth is therefore not counted twice.
        if (z[j] > 0.0 && z[j] < depth) add({u[j], v[j], p[j]});
    }
    add({top.u, top.v, interp_with_fraction(p, z, depth)});
    if (sw <= 0.0) return surface;
    return {su / sw, sv / sw};
}

}  // namespace tavrel::winds
