// The wind profile of one column as the severe-weather diagnostics see it: the 10-m wind at
// height 0 under the model levels, the wind at a height inside it, and the pressure-weighted
// mean wind from the ground up.
//
// Units: wind m/s, height m above ground, pressure any (only its differences count). Heights
// are expected to rise with the index; the searches take the lowest bracketing pair.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "winds/profile.hpp"

namespace tavrel::winds {

// nz + 1 points: point 0 the 10-m wind at z = 0, point k + 1 model level k.
struct WindProfile {
    std::vector<double> u, v, z;
};

// Fills the profile of column c from [nz][ny][nx] winds and heights (nxny columns per level)
// and the column's 10-m wind, reusing the profile's storage.
void column_wind_profile(std::span<const double> u3d, std::span<const double> v3d,
                         std::span<const double> z3d, double u10_c, double v10_c, std::size_t nz,
                         std::size_t nxny, std::size_t c, WindProfile& profile);

// The value at height h, linear within the lowest pair with z[i] ≤ h < z[i + 1]; below the
// profile the first value, above it (or for a NaN h) the last.
[[nodiscard]] double interp_with_fraction(std::span<const double> values, std::span<const double> z,
                                          double h);

// interp_with_fraction of both components.
[[nodiscard]] Wind interp_wind_at_height(std::span<const double> u, std::span<const double> v,
                                         std::span<const double> z, double h);

// The mean wind from the ground (z = 0) to depth, weighted by the pressure thickness of each
// trapezoid (p one value per point); the surface wind when the layer has no thickness.
[[nodiscard]] Wind pw_mean_wind_from_surface(std::span<const double> u, std::span<const double> v,
                                             std::span<const double> z, std::span<const double> p,
                                             double depth);

}  // namespace tavrel::winds
