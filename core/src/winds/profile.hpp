// Wind profiles of one column: interpolation in height, layer means, the storm-relative
// helicity integral and the Bunkers storm motion (Bunkers et al. 2000).
//
// Units: wind m/s, height m above ground, pressure any (only its differences count). Profiles
// run bottom-up; the routines do not check that heights ascend, and each states what it
// compares. Pure functions: nothing here keeps state, and none of them allocates.
#pragma once

#include <optional>
#include <span>

namespace tavrel::winds {

using Values = std::span<const double>;

struct Wind {
    double u;
    double v;
};

// Layer constants of the Bunkers motion.
inline constexpr double BUNKERS_MEAN_TOP_M = 6000.0;
inline constexpr double BUNKERS_LOW_TOP_M = 500.0;
inline constexpr double BUNKERS_HIGH_BOTTOM_M = 5500.0;
inline constexpr double BUNKERS_DEVIATION = 7.5;  // m/s

// The value at height h: the end values outside the profile, linear inside it between the first
// pair whose upper height reaches h; nothing when h is NaN (or the top height is NaN and no
// earlier height reaches h). heights must not be empty; values at least as long.
[[nodiscard]] std::optional<double> interp_at_height(Values values, Values heights, double h);

// y at x on the ascending coordinates xs, clamped to the end values; NaN when xs is empty, and
// the last y when no pair brackets x (a NaN).
[[nodiscard]] double interp_linear_clamped(double x, Values xs, Values ys);

// Arithmetic mean of the winds at bottom and top and of the levels above level 0 strictly
// between them; (0, 0) for an empty profile.
[[nodiscard]] Wind mean_wind_layer(Values u, Values v, Values z, double bottom, double top);

// Height-weighted trapezoid mean over [bottom, top]; the bottom wind for a layer thinner than
// 1e-10 m; nothing when a bound cannot be interpolated (a NaN bound, NaN top heights).
[[nodiscard]] std::optional<Wind> mean_wind_trapezoid(Values u, Values v, Values z, double bottom,
                                                      double top);

// Trapezoid mean over [bottom, top] weighted by pressure thickness; the bottom wind when the
// layer has no thickness in pressure.
[[nodiscard]] Wind pressure_weighted_mean_wind(Values z, Values u, Values v, Values p,
                                               double bottom, double top);

struct HelicityParts {
    double positive;  // m²/s², sum of the segments that add helicity
    double negative;  // all other segments
    double total;
};

// Storm-relative helicity of the levels from z[0] up to the height depth (m above ground, not a
// thickness), with the wind interpolated at depth as the last point. Positive for a hodograph
// turning clockwise with height relative to the storm.
[[nodiscard]] HelicityParts srh_from_profile(Values u, Values v, Values z, double depth,
                                             double storm_u, double storm_v);

// Helicity from the first point up to the height depth, segment by segment: a segment that
// crosses depth ends at the wind interpolated there. On ascending heights it equals the total
// of srh_from_profile.
[[nodiscard]] double srh_to_depth(Values u, Values v, Values z, double depth, double storm_u,
                                  double storm_v);

struct BunkersMotion {
    Wind right;
    Wind left;
    Wind mean;  // 0–6000 m
};

// The level-mean form: means of mean_wind_layer; no deviation below a shear of 1e-10 m/s.
[[nodiscard]] BunkersMotion bunkers_motion(Values u, Values v, Values z);

// The pressure-weighted form, right mover only: no deviation at a shear of 0.1 m/s or less.
[[nodiscard]] Wind bunkers_motion_pressure_weighted(Values z, Values u, Values v, Values p);

}  // namespace tavrel::winds
