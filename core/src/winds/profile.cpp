/*
 * Implements the column wind routines on two shared searches: height_position (end values, else
 * the first pair whose upper height reaches h) and clamped_position (clamped ends, else the first
 * bracketing pair). Each search returns a Position once, which value_at or clamped_value then
 * applies to every component, so u, v and p all come from the same pair. Trapezoid sums start at
 * the interpolated bottom point, add the levels strictly inside the layer, then add the
 * interpolated top. The Bunkers forms combine three layer means of the same profile.
 */
#include "winds/profile.hpp"

#include <cmath>

#include "error.hpp"

namespace tavrel::winds {

namespace {

void require_same_lengths(Values u, Values v, Values z) {
    require(u.size() == v.size() && u.size() == z.size(), "wind profile of unequal lengths");
}

void require_two_levels(Values z) { require(z.size() >= 2, "need at least 2 levels"); }

// A point of a layer's trapezoid sums.
struct Point {
    double z;
    double u;
    double v;
};

// Running trapezoid sums over consecutive points, each pair weighted by its height difference.
struct HeightTrapezoid {
    Point last;
    double u_sum = 0.0;
    double v_sum = 0.0;
    double depth = 0.0;

    void add(Point next) {
        const double dz = next.z - last.z;
        u_sum += (0.5 * (last.u + next.u)) * dz;
        v_sum += (0.5 * (last.v + next.v)) * dz;
        depth += dz;
        last = next;
    }
};

// Where a height or coordinate falls in a profile, found once for all the values there.
struct Position {
    // Unbracketed is left only when every comparison fails, as with a NaN height or NaN bound.
    enum Kind { Empty, First, Last, Between, Unbracketed } kind;
    std::size_t i = 0;  // Between: the lower index of the pair
};

// interp_at_height's search: the end values outside the profile, else the first pair whose
// upper height reaches h.
Position height_position(Values heights, double h) {
    const std::size_t n = heights.size();
    require(n >= 1, "interpolation in height without levels");
    if (h <= heights[0]) return {Position::First};
    if (h >= heights[n - 1]) return {Position::Last};
    for (std::size_t i = 0; i + 1 < n; ++i) {
        // Only the upper height is tested because the lower one is already below h: the first by
        // the h <= heights[0] test, later ones because the previous iteration did not return. E.g.
        // heights 0, 100, 300 and h = 150 give i = 1.
        if (heights[i + 1] >= h) return {Position::Between, i};
    }
    return {Position::Unbracketed};
}

std::optional<double> value_at(Position at, Values values, Values heights, double h) {
    require(values.size() >= heights.size(), "interpolation with fewer values than heights");
    switch (at.kind) {
        case Position::First:
            return values[0];
        case Position::Last:
            return values[heights.size() - 1];
        case Position::Between: {
            const std::size_t i = at.i;
            // E.g. values 4 and 10 at heights 100 and 300 with h = 150 give 4 + 6·50/200 = 5.5.
            return values[i] +
                   (values[i + 1] - values[i]) * (h - heights[i]) / (heights[i + 1] - heights[i]);
        }
        default:
            return std::nullopt;
    }
}

// interp_linear_clamped's search: clamped to the ends, else the first pair bracketing x.
Position clamped_position(double x, Values xs) {
    const std::size_t n = xs.size();
    if (n == 0) return {Position::Empty};
    if (x <= xs[0]) return {Position::First};
    if (x >= xs[n - 1]) return {Position::Last};
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (xs[i] <= x && x <= xs[i + 1]) return {Position::Between, i};
    }
    return {Position::Unbracketed};
}

double clamped_value(Position at, double x, Values xs, Values ys) {
    // An empty xs returns NaN before the length check, so ys may then be empty too.
    if (at.kind == Position::Empty) return NAN;
    require(ys.size() >= xs.size(), "interpolation with fewer values than coordinates");
    if (at.kind == Position::First) return ys[0];
    if (at.kind != Position::Between) return ys.back();
    const std::size_t i = at.i;
    return ys[i] + (ys[i + 1] - ys[i]) * (x - xs[i]) / (xs[i + 1] - xs[i]);
}

// The wind at height h, when both components can be interpolated.
std::optional<Point> point_at(Values u, Values v, Values z, double h) {
    const Position at = height_position(z, h);
    const std::optional<double> u_h = value_at(at, u, z, h);
    const std::optional<double> v_h = value_at(at, v, z, h);
    if (!u_h || !v_h) return std::nullopt;
    return Point{h, *u_h, *v_h};
}

// One segment's helicity relative to the storm.
double helicity_segment(double u_low, double v_low, double u_high, double v_high, double su,
                        double sv) {
    return (u_high - su) * (v_low - sv) - (u_low - su) * (v_high - sv);
}

}  // namespace

std::optional<double> interp_at_height(Values values, Values heights, double h) {
    return value_at(height_position(heights, h), values, heights, h);
}

double interp_linear_clamped(double x, Values xs, Values ys) {
    return clamped_value(clamped_position(x, xs), x, xs, ys);
}

Wind mean_wind_layer(Values u, Values v, Values z, double bottom, double top) {
    require_same_lengths(u, v, z);
    const std::size_t n = z.size();
    if (n == 0) return {0.0, 0.0};
    const Position low = height_position(z, bottom);
    const Position high = height_position(z, top);
    // A bound with no interpolated value falls back to the end value of the profile, so the mean
    // always includes the two bound terms.
    double u_sum =
        value_at(low, u, z, bottom).value_or(u[0]) + value_at(high, u, z, top).value_or(u[n - 1]);
    double v_sum =
        value_at(low, v, z, bottom).value_or(v[0]) + value_at(high, v, z, top).value_or(v[n - 1]);
    double count = 2.0;
    // The loop starts at level 1, so level 0 enters only through the bottom bound; it stops at the
    // first level at or above top.
    for (std::size_t k = 1; k < n; ++k) {
        if (bottom < z[k] && z[k] < top) {
            u_sum += u[k];
            v_sum += v[k];
            count += 1.0;
        }
        if (z[k] >= top) break;
    }
    return {u_sum / count, v_sum / count};
}

std::optional<Wind> mean_wind_trapezoid(Values u, Values v, Values z, double bottom, double top) {
    require_same_lengths(u, v, z);
    require_two_levels(z);
    const std::optional<Point> low = point_at(u, v, z, bottom);
    const std::optional<Point> high = point_at(u, v, z, top);
    if (!low || !high) return std::nullopt;
    // The sums start at the interpolated bottom point with zero depth; each add extends them by
    // the height difference to the next point.
    HeightTrapezoid sums{*low};
    for (std::size_t k = 0; k < z.size(); ++k) {
        if (bottom < z[k] && z[k] < top) sums.add({z[k], u[k], v[k]});
    }
    sums.add(*high);
    // When bottom equals top the layer has no depth, and returning the bottom wind avoids a
    // division by zero.
    if (std::fabs(sums.depth) < 1e-10) return Wind{low->u, low->v};
    return Wind{sums.u_sum / sums.depth, sums.v_sum / sums.depth};
}

Wind pressure_weighted_mean_wind(Values z, Values u, Values v, Values p, double bottom,
                                 double top) {
    const Position low = clamped_position(bottom, z);
    const double ub = clamped_value(low, bottom, z, u);
    const double vb = clamped_value(low, bottom, z, v);
    // The bottom's position is found once and used for u, v and p alike.
    double last_p = clamped_value(low, bottom, z, p);
    double last_u = ub;
    double last_v = vb;
    double u_sum = 0.0;
    double v_sum = 0.0;
    double weight = 0.0;
    const auto add = [&](double next_u, double next_v, double next_p) {
        const double w = std::fabs(last_p - next_p);
        u_sum += (0.5 * (last_u + next_u)) * w;
        v_sum += (0.5 * (last_v + next_v)) * w;
        weight += w;
        last_u = next_u;
        last_v = next_v;
        last_p = next_p;
    };
    for (std::size_t k = 0; k < z.size(); ++k) {
        if (bottom < z[k] && z[k] < top) {
            require(k < u.size() && k < v.size() && k < p.size(),
                    "pressure-weighted mean: level beyond the winds or pressures");
            add(u[k], v[k], p[k]);
        }
    }
    const Position high = clamped_position(top, z);
    add(clamped_value(high, top, z, u), clamped_value(high, top, z, v),
        clamped_value(high, top, z, p));
    // A NaN weight, from a NaN pressure, still divides, so the NaN reaches the result instead of
    // being replaced by the bottom wind.
    if (weight > 0.0 || std::isnan(weight)) return {u_sum / weight, v_sum / weight};
    return {ub, vb};
}

HelicityParts srh_from_profile(Values u, Values v, Values z, double depth, double storm_u,
                               double storm_v) {
    require_same_lengths(u, v, z);
    require_two_levels(z);
    HelicityParts parts{0.0, 0.0, 0.0};
    const auto add = [&](Point low, Point high) {
        const double c = helicity_segment(low.u, low.v, high.u, high.v, storm_u, storm_v);
        // A segment of exactly 0 counts as negative.
        if (c > 0.0) {
            parts.positive += c;
        } else {
            parts.negative += c;
        }
    };
    std::optional<Point> last;
    for (std::size_t k = 0; k < z.size(); ++k) {
        // Levels from z[0] up to depth inclusive are chosen, and consecutive chosen points form
        // the segments.
        if (z[0] <= z[k] && z[k] <= depth) {
            const Point point{z[k], u[k], v[k]};
            if (last) add(*last, point);
            last = point;
        }
    }
    if (!last) return parts;
    // The last chosen level is joined to the wind interpolated at depth; when a level lies exactly
    // at depth, no extra segment is added.
    if (depth > last->z) {
        if (const std::optional<Point> top = point_at(u, v, z, depth)) add(*last, *top);
    }
    parts.total = parts.negative + parts.positive;
    return parts;
}

double srh_to_depth(Values u, Values v, Values z, double depth, double storm_u, double storm_v) {
    require_same_lengths(u, v, z);
    double sum = 0.0;
    // The loop stops at the first lower height at or above depth; because the test is negated, a
    // NaN lower height does not stop it.
    for (std::size_t i = 0; i + 1 < z.size() && !(z[i] >= depth); ++i) {
        // The segment ends at depth when the next height is NaN or above depth; e.g. heights 0 and
        // 1000 with depth 500 end at 500 with f = 0.5.
        const double top = std::isnan(z[i + 1]) ? depth : (z[i + 1] < depth ? z[i + 1] : depth);
        if (z[i] >= top) continue;
        const double u_low = u[i];
        const double v_low = v[i];
        double u_high = u[i + 1];
        double v_high = v[i + 1];
        if (z[i + 1] > top) {
            const double f = (top - z[i]) / (z[i + 1] - z[i]);
            u_high = u_low + f * (u[i + 1] - u_low);
            v_high = v_low + f * (v[i + 1] - v_low);
        }
        // This is the same cross product as helicity_segment, with the factors of the first term
        // swapped.
        sum += (v_low - storm_v) * (u_high - storm_u) - (u_low - storm_u) * (v_high - storm_v);
    }
    return sum;
}

BunkersMotion bunkers_motion(Values u, Values v, Values z) {
    const Wind mean = mean_wind_layer(u, v, z, 0.0, BUNKERS_MEAN_TOP_M);
    const Wind low = mean_wind_layer(u, v, z, 0.0, BUNKERS_LOW_TOP_M);
    const Wind high = mean_wind_layer(u, v, z, BUNKERS_HIGH_BOTTOM_M, BUNKERS_MEAN_TOP_M);
    // The shear vector runs from the 0–500 m mean to the 5500–6000 m mean.
    const double su = high.u - low.u;
    const double sv = high.v - low.v;
    const double length = std::sqrt(su * su + sv * sv);
    if (length < 1e-10) return {mean, mean, mean};
    // The deviation is the shear turned 90° clockwise and scaled to 7.5 m/s; e.g. shear (10, 0)
    // gives (0, −7.5), so right = mean + (0, −7.5).
    const double du = sv / length * BUNKERS_DEVIATION;
    const double dv = -su / length * BUNKERS_DEVIATION;
    return {{mean.u + du, mean.v + dv}, {mean.u - du, mean.v - dv}, mean};
}

Wind bunkers_motion_pressure_weighted(Values z, Values u, Values v, Values p) {
    const Wind mean = pressure_weighted_mean_wind(z, u, v, p, 0.0, BUNKERS_MEAN_TOP_M);
    const Wind low = pressure_weighted_mean_wind(z, u, v, p, 0.0, BUNKERS_LOW_TOP_M);
    const Wind high =
        pressure_weighted_mean_wind(z, u, v, p, BUNKERS_HIGH_BOTTOM_M, BUNKERS_MEAN_TOP_M);
    const double su = high.u - low.u;
    const double sv = high.v - low.v;
    const double length = std::sqrt(su * su + sv * sv);
    // The negated test also returns the mean when the shear length is NaN.
    if (!(length > 0.1)) return mean;
    const double k = BUNKERS_DEVIATION / length;
    // This is the same right-mover deviation as bunkers_motion, with k folding the division by
    // length into the 7.5 m/s scale.
    return {mean.u + k * sv, mean.v - k * su};
}

}  // namespace tavrel::winds
