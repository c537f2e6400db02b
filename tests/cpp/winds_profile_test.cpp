/*
 * Tests the wind-profile routines in winds/profile.hpp and the rotation and direction helpers in
 * winds/earth.hpp on small profiles whose answers can be worked by hand. Cases pin the edge
 * behaviour: clamping outside the profile, NaN heights, winds or pressures, and InternalFault for
 * too few levels or mismatched lengths. They also pin the shear thresholds at which Bunkers storm
 * motion leaves the mean wind.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "error.hpp"
#include "winds/earth.hpp"
#include "winds/profile.hpp"

namespace tavrel::winds {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
using V = std::vector<double>;

// Heights outside the profile clamp to the end values, and a NaN height gives no value; for
// example 1500 m lies halfway from 20 to 40, giving 30.
TEST(WindProfile, InterpolationAtHeight) {
    const V z{0, 1000, 2000};
    const V u{10, 20, 40};
    const struct {
        double h;
        std::optional<double> expected;
    } cases[] = {
        {0, 10}, {-5, 10}, {500, 15}, {1000, 20}, {1500, 30}, {2000, 40}, {9000, 40}, {NaN, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(interp_at_height(u, z, c.h), c.expected) << c.h;
    // A NaN top height that no earlier height reaches leaves h unbracketed.
    EXPECT_EQ(interp_at_height(u, V{0, 1000, NaN}, 1500), std::nullopt);
    // An empty profile throws rather than returning nothing.
    EXPECT_THROW((void)interp_at_height(u, V{}, 0), InternalFault);
}

// Unlike interp_at_height, a NaN x here yields the last value, and empty tables give NaN rather
// than throwing.
TEST(WindProfile, ClampedInterpolation) {
    const V xs{100, 200, 300};
    const V ys{1, 2, 4};
    const struct {
        double x, expected;
    } cases[] = {{50, 1}, {100, 1}, {150, 1.5}, {250, 3}, {300, 4}, {1e9, 4}, {NaN, 4}};
    for (const auto& c : cases) EXPECT_EQ(interp_linear_clamped(c.x, xs, ys), c.expected) << c.x;
    EXPECT_TRUE(std::isnan(interp_linear_clamped(5, V{}, V{})));
    // Tables of unequal length throw.
    EXPECT_THROW((void)interp_linear_clamped(5, xs, V{}), InternalFault);
}

TEST(WindProfile, LevelMean) {
    // An empty profile gives a zero mean.
    EXPECT_EQ(mean_wind_layer(V{}, V{}, V{}, 0, 500).u, 0.0);
    const Wind one = mean_wind_layer(V{3}, V{-4}, V{10}, 0, 500);
    EXPECT_EQ(one.u, 3.0);
    EXPECT_EQ(one.v, -4.0);
    // Level 0's wind and the wind interpolated at 500 m.
    const Wind low = mean_wind_layer(V{0, 12}, V{6, 0}, V{0, 600}, 0, 500);
    EXPECT_DOUBLE_EQ(low.u, (0.0 + 10.0) / 2);
    EXPECT_DOUBLE_EQ(low.v, (6.0 + 1.0) / 2);
    // The surface wind stays out of a layer above it.
    const Wind high =
        mean_wind_layer(V{50, 0, 8, 10}, V{50, 0, 2, 4}, V{0, 500, 5500, 6000}, 5500, 6000);
    // Only the levels at 5500 and 6000 m count: u = (8+10)/2 = 9 and v = (2+4)/2 = 3.
    EXPECT_EQ(high.u, 9.0);
    EXPECT_EQ(high.v, 3.0);
    // u and v of different lengths throw.
    EXPECT_THROW((void)mean_wind_layer(V{1}, V{1, 2}, V{0, 1}, 0, 1), InternalFault);
}

TEST(WindProfile, HeightTrapezoidMean) {
    const V z{0, 1000, 3000};
    const V u{0, 10, 30};  // linear in height: the mean is the wind at mid-layer
    const V v{5, 5, 5};
    // Between 1000 and 3000 m, u at 1500 m interpolates to 15, so the layer mean over 500–2500 m
    // is 15.
    const Wind deep = *mean_wind_trapezoid(u, v, z, 500, 2500);
    EXPECT_DOUBLE_EQ(deep.u, 15.0);
    EXPECT_DOUBLE_EQ(deep.v, 5.0);
    // A zero-depth layer gives the wind at that height.
    const Wind thin = *mean_wind_trapezoid(u, v, z, 1500, 1500);
    EXPECT_EQ(thin.u, 15.0);
    // Top below bottom with no level between: the mean of the two end winds.
    const Wind inverted = *mean_wind_trapezoid(u, v, z, 1800, 1200);
    // u interpolates to 18 at 1800 m and 12 at 1200 m.
    EXPECT_DOUBLE_EQ(inverted.u, (18.0 + 12.0) / 2);
    EXPECT_EQ(mean_wind_trapezoid(u, v, z, NaN, 1000), std::nullopt);
    // A NaN height inside the layer makes the mean unavailable rather than NaN.
    EXPECT_EQ(mean_wind_trapezoid(u, v, V{0, 1000, NaN}, 0, 2000), std::nullopt);
    try {
        (void)mean_wind_trapezoid(V{1}, V{1}, V{0}, 0, 1);
        FAIL();
    } catch (const InternalFault& fault) {
        // The exact message is checked, so changing its wording breaks this test.
        EXPECT_STREQ(fault.what(), "need at least 2 levels");
    }
}

TEST(WindProfile, PressureWeightedMean) {
    const V z{0, 1000, 2000};
    const V u{0, 10, 20};
    const V v{0, 0, 0};
    // Equal pressures give no weight: the bottom wind.
    EXPECT_EQ(pressure_weighted_mean_wind(z, u, v, V{900, 900, 900}, 500, 1500).u, 5.0);
    // Weights 100 (0–1000 m) and 50 (1000–2000 m) hPa.
    const Wind w = pressure_weighted_mean_wind(z, u, v, V{1000, 900, 850}, 0, 2000);
    // The layer means are 5 and 15, so the mean is (500 + 750) / 150 ≈ 8.33.
    EXPECT_DOUBLE_EQ(w.u, (5.0 * 100 + 15.0 * 50) / 150);
    // A NaN pressure propagates into the mean instead of being skipped.
    EXPECT_TRUE(std::isnan(pressure_weighted_mean_wind(z, u, v, V{1000, NaN, 800}, 0, 2000).u));
}

TEST(WindProfile, HelicityOfTwoLevels) {
    const V z{0, 1000};
    const struct {
        V u, v;
        double storm_u, storm_v, depth, positive, negative, total;
    } cases[] = {
        {{0, 10}, {10, 0}, 0, 0, 1000, 100, 0, 100},  {{5, 5}, {0, 10}, 0, 0, 1000, 0, -50, -50},
        {{5, 5}, {0, 10}, 5, 0, 1000, 0, 0, 0},        // storm motion on the hodograph
        {{7, 7}, {-3, -3}, 1, 2, 1000, 0, 0, 0},       // uniform profile
        {{0, 10}, {10, 0}, 0, 0, -1, 0, 0, 0},         // depth below z[0]
        {{0, 10}, {10, 0}, 0, 0, 500, 50, 0, 50},      // ends at the wind at 500 m
        {{0, 10}, {10, 0}, 0, 0, 1e9, 100, 0, 100},    // above the top: the whole profile
        {{0, NaN}, {10, 0}, 0, 0, 1000, 0, NaN, NaN},  // NaN wind
    };
    for (const auto& c : cases) {
        const HelicityParts h = srh_from_profile(c.u, c.v, z, c.depth, c.storm_u, c.storm_v);
        // Treats two NaNs as equal, so the NaN case can be listed like the others.
        const auto same = [](double a, double b) {
            return a == b || (std::isnan(a) && std::isnan(b));
        };
        EXPECT_TRUE(same(h.positive, c.positive)) << c.depth << " " << h.positive;
        EXPECT_TRUE(same(h.negative, c.negative)) << c.depth << " " << h.negative;
        EXPECT_TRUE(same(h.total, c.total)) << c.depth << " " << h.total;
    }
    // A single level cannot form a segment and throws.
    EXPECT_THROW((void)srh_from_profile(V{1}, V{1}, V{0}, 1000, 0, 0), InternalFault);
}

TEST(WindProfile, HelicityIntegralsAgreeOnAscendingProfiles) {
    // A veering profile; the segment-wise integral and the selected-level one are the same sum.
    const V z{0, 250, 700, 1400, 2300, 3500, 5000};
    const V u{-2, 1, 6, 11, 14, 17, 22};
    const V v{4, 8, 11, 11, 9, 7, 6};
    for (double depth : {0.0, 100.0, 250.0, 1000.0, 3000.0, 6000.0}) {
        const double total = srh_from_profile(u, v, z, depth, 8, 2).total;
        // The tolerance is relative to the sum, so deep layers with large totals are not held to
        // an absolute 1e-9.
        EXPECT_NEAR(srh_to_depth(u, v, z, depth, 8, 2), total, 1e-9 * (1 + std::fabs(total)))
            << depth;
    }
    // An interpolated point at 1500 m: the two segments of 0–1000–1500 m.
    const HelicityParts h =
        srh_from_profile(V{0, 10, 10}, V{10, 0, 10}, V{0, 1000, 2000}, 1500, 0, 0);
    // The wind at 1500 m is (10, 5), so the second segment adds 10·0 − 10·5 = −50.
    EXPECT_DOUBLE_EQ(h.total, 100.0 + (10.0 * 0 - 10.0 * 5));
    // A depth below the first height contributes nothing.
    EXPECT_EQ(srh_to_depth(u, v, z, -1, 0, 0), 0.0);
}

TEST(WindProfile, BunkersMotion) {
    const V z{0, 500, 5500, 6000};
    // Right and left motion sit 7.5 m/s either side of the mean: (−4.5, −6) and (+4.5, +6).
    const BunkersMotion b = bunkers_motion(V{0, 0, 8, 8}, V{12, 0, 0, 0}, z);
    EXPECT_DOUBLE_EQ(b.mean.u, 4.0);
    EXPECT_DOUBLE_EQ(b.mean.v, 3.0);
    EXPECT_DOUBLE_EQ(b.right.u, -0.5);
    EXPECT_DOUBLE_EQ(b.right.v, -3.0);
    EXPECT_DOUBLE_EQ(b.left.u, 8.5);
    EXPECT_DOUBLE_EQ(b.left.v, 9.0);

    // Shear thresholds: 1e-10 m/s for the level-mean form, 0.1 m/s for the pressure-weighted one.
    const V p{1000, 950, 500, 470};
    const struct {
        double shear;
        bool level_mean_deviates, pressure_weighted_deviates;
    } cases[] = {{0.0, false, false}, {1e-11, false, false}, {1e-9, true, false},
                 {0.05, true, false}, {0.1, true, false},    {0.2, true, true}};
    for (const auto& c : cases) {
        const V u{0, 0, c.shear, c.shear};
        const V v{-1, -1, -1, -1};
        const BunkersMotion lm = bunkers_motion(u, v, z);
        const Wind pw = bunkers_motion_pressure_weighted(z, u, v, p);
        const Wind pw_mean = pressure_weighted_mean_wind(z, u, v, p, 0, 6000);
        EXPECT_EQ(lm.right.v != lm.mean.v, c.level_mean_deviates) << c.shear;
        EXPECT_EQ(lm.left.v != lm.mean.v, c.level_mean_deviates) << c.shear;
        EXPECT_EQ(pw.v != pw_mean.v, c.pressure_weighted_deviates) << c.shear;
        if (c.level_mean_deviates) {
            // When it deviates, the offset is the full 7.5 m/s at right angles to the u-only
            // shear, whatever the shear's size.
            EXPECT_NEAR(lm.right.v - lm.mean.v, -7.5, 1e-9);
        }
        if (c.pressure_weighted_deviates) {
            EXPECT_NEAR(pw.v - pw_mean.v, -7.5, 1e-9);
        }
        // The shear is purely along u, so any deviation appears only in v.
        EXPECT_EQ(pw.u, pw_mean.u);
    }
}

TEST(EarthWinds, RotationUsesEachPointsAngle) {
    // nz = 2, ny = 1, nx = 2: element 3 lies at horizontal point 1.
    const V u{1, 2, 3, 4};
    const V v{10, 20, 30, 40};
    const EarthWinds same = rotate_to_earth(u, v, V{0, 0}, V{1, 1}, 2);
    EXPECT_EQ(same.u, u);
    EXPECT_EQ(same.v, v);
    // Element n uses horizontal point n % 2. Elements 0 and 2 keep their values, while elements 1
    // and 3 become (−v, u), for example (2, 20) becomes (−20, 2).
    const EarthWinds turned = rotate_to_earth(u, v, V{0, 1}, V{1, 0}, 2);
    EXPECT_EQ(turned.u, (V{1, -20, 3, -40}));
    EXPECT_EQ(turned.v, (V{10, 2, 30, 4}));
    // Angle arrays that do not cover the nx points of a level throw.
    EXPECT_THROW((void)rotate_to_earth(u, v, V{0}, V{1}, 2), InternalFault);
    // Zero width with empty angle arrays throws.
    EXPECT_THROW((void)rotate_to_earth(u, v, V{}, V{}, 0), InternalFault);
}

TEST(EarthWinds, DirectionAndSpeed) {
    const struct {
        double u, v, direction;
    } cases[] = {{5, 0, 270}, {0, 5, 180}, {-5, 0, 90}, {0, -5, 0}, {0, 0, 270}, {-1, -1e-17, 90}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(wind_direction(c.u, c.v), c.direction) << c.u;
    EXPECT_DOUBLE_EQ(wind_direction(-5, -5), 45.0);
    EXPECT_TRUE(std::isnan(wind_direction(NaN, 1)));
    // The 3-4-5 case gives speed 5 exactly.
    EXPECT_EQ(wind_speed(3, 4), 5.0);
}

}  // namespace
}  // namespace tavrel::winds
