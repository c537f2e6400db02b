// Grid-relative winds turned to earth coordinates, and the speed and meteorological direction of
// a wind. The angle α of the grid's rotation is given by its sine and cosine (SINALPHA,
// COSALPHA) at each horizontal point; one plane of angles serves every level.
#pragma once

#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

namespace tavrel::winds {

inline double earth_u(double u, double v, double sin_a, double cos_a) {
    return u * cos_a - v * sin_a;
}
inline double earth_v(double u, double v, double sin_a, double cos_a) {
    return v * cos_a + u * sin_a;
}

inline double wind_speed(double u, double v) { return std::sqrt(u * u + v * v); }

// Degrees clockwise from north of where the wind blows from, in [0, 360); calm gives 270.
inline double wind_direction(double u, double v) {
    const double d = 270.0 - std::atan2(v, u) * 57.29577951308232;
    if (d < 0.0) return d + 360.0;
    if (d >= 360.0) return d - 360.0;
    return d;
}

struct EarthWinds {
    std::vector<double> u;
    std::vector<double> v;
};

// u and v of any whole number of planes of n2d points, turned with the angle of each point
// (index mod n2d); ue as long as u, ve as long as v.
EarthWinds rotate_to_earth(std::span<const double> u, std::span<const double> v,
                           std::span<const double> sin_a, std::span<const double> cos_a,
                           std::size_t n2d);

}  // namespace tavrel::winds
