/*
 * Checks the wind-column helpers and the severe-weather composites using small hand-built inputs
 * whose expected values are traced by hand. The column tests interpolate wind in height and take a
 * pressure-weighted mean from the ground. The composite tests walk each index's terms across their
 * limits, mostly with the other inputs chosen to make their terms 1, and two-input formulas go
 * through the one helper. A last test opens a fixture file and checks that four diagnostics refuse
 * storm motion fields of the wrong length with InvalidParam.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "compute/composites.hpp"
#include "compute/critical_angle.hpp"
#include "compute/ebwd_brn.hpp"
#include "file.hpp"
#include "support.hpp"
#include "winds/column_profile.hpp"

namespace tavrel {
namespace {

// NaN stands for a missing input. Several cases check whether it propagates or yields zero.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// One value of an element formula whose other inputs make their terms 1.
double one(std::vector<double> (*formula)(std::span<const double>, std::span<const double>),
           double a, double b) {
    // Wraps each scalar in a one-element vector. at(0) throws on an empty result, which fails the
    // test.
    const std::vector<double> x{a}, y{b};
    return formula(x, y).at(0);
}

TEST(WindColumn, InterpolationInHeight) {
    const std::vector<double> u{1.0, 3.0, 7.0}, v{-1.0, 0.0, 4.0}, z{0.0, 100.0, 300.0};
    const struct {
        double h, u, v;
    } cases[] = {
        {0.0, 1.0, -1.0},   // the 10-m wind at the ground
        {-5.0, 1.0, -1.0},  // below the profile
        {50.0, 2.0, -0.5},  // inside the first pair
        {100.0, 3.0, 0.0},  // a level: the pair that starts there
        {200.0, 5.0, 2.0},  // inside the second pair
        {300.0, 7.0, 4.0},  // the top level itself
        {900.0, 7.0, 4.0},  // above the top: the top wind
        {NaN, 7.0, 4.0},    // no height: the last point
    };
    for (const auto& c : cases) {
        // Heights rise and run parallel to u and v. For 50 m the fraction is 50/100, so u is 1 +
        // 0.5·(3 − 1) = 2 and v is −1 + 0.5·1 = −0.5.
        const winds::Wind w = winds::interp_wind_at_height(u, v, z, c.h);
        EXPECT_EQ(w.u, c.u) << c.h;
        EXPECT_EQ(w.v, c.v) << c.h;
    }
}

TEST(WindColumn, PressureWeightedMeanFromTheGround) {
    // Levels at 0, 400 and 1000 m; pressures 1000, 950, 900 hPa.
    const std::vector<double> z{0.0, 400.0, 1000.0}, p{1000.0, 950.0, 900.0};
    const std::vector<double> u{0.0, 10.0, 20.0}, v{2.0, 2.0, 2.0};
    // 0–500 m: ground, the 400 m level, the top at 500 m (u 11.666…, p 941.666…).
    const double ut = 10.0 + 10.0 * (100.0 / 600.0), pt = 950.0 - 50.0 * (100.0 / 600.0);
    // This is a trapezoid average weighted by pressure drop. Ground to 400 m has mean u 5 over 50
    // hPa, and 400 m to the top has mean (10 + ut)/2 over 950 − pt. The sum is divided by the
    // whole drop 1000 − pt.
    const double expected = (5.0 * 50.0 + ((10.0 + ut) * 0.5) * (950.0 - pt)) / (1000.0 - pt);
    winds::Wind m = winds::pw_mean_wind_from_surface(u, v, z, p, 500.0);
    EXPECT_NEAR(m.u, expected, 1e-12);
    // v is 2 at every level, so any weighting must give 2.
    EXPECT_NEAR(m.v, 2.0, 1e-12);
    // A level exactly at the depth is the top point once, not an inner point too.
    m = winds::pw_mean_wind_from_surface(u, v, z, p, 400.0);
    // Only one segment remains, ground to 400 m, with mean u (0 + 10)/2 = 5.
    EXPECT_NEAR(m.u, 5.0, 1e-12);
    // A depth below the lowest model level: the ground and the interpolated top only.
    m = winds::pw_mean_wind_from_surface(u, v, z, p, 200.0);
    // 200 m lies halfway to 400 m, so the top u is 5 and the single segment's mean is (0 + 5)/2 =
    // 2.5.
    EXPECT_NEAR(m.u, 2.5, 1e-12);
    // No pressure thickness: the ground wind.
    const std::vector<double> flat{900.0, 900.0, 900.0};
    // Equal pressures give a total drop of zero, and the result falls back to the ground u of 0.
    EXPECT_EQ(winds::pw_mean_wind_from_surface(u, v, z, flat, 800.0).u, 0.0);
}

TEST(Composites, BulkRichardsonNumberNeedsShear) {
    const struct {
        double cape, shear, bri;
    } cases[] = {
        {1000.0, 0.5, 8000.0},  // ½·0.25 = 0.125 > 0.1
        {1000.0, 0.4, 0.0},     // ½·0.16 = 0.08 ≤ 0.1
        {0.0, 10.0, 0.0},      {1000.0, NaN, 0.0}, {2500.0, 10.0, 50.0},
    };
    // The cases follow CAPE / (½·shear²) when ½·shear² exceeds 0.1, and 0 otherwise. So 1000 /
    // 0.125 = 8000 and 2500 / 50 = 50, while no CAPE or a NaN shear give 0.
    for (const auto& c : cases) EXPECT_EQ(one(bri_values, c.cape, c.shear), c.bri) << c.shear;
}

TEST(Composites, FixedLayerTornadoTermsAtTheirEdges) {
    // CAPE 1500 J/kg and SRH 150 m²/s² make their terms 1.
    const struct {
        double lcl, shear, stp;
    } cases[] = {
        {1000.0, 30.0, 1.5},   {999.0, 30.0, 1.5},  {1500.0, 30.0, 0.75},
        {2000.0, 30.0, 0.0},   {2500.0, 30.0, 0.0}, {1000.0, 12.5, 0.625},
        {1000.0, 12.499, 0.0}, {1000.0, 20.0, 1.0}, {1000.0, 45.0, 1.5},
    };
    // The cases imply an LCL term of 1 up to 1000 m that falls linearly to 0 at 2000 m. They also
    // imply a shear term of shear/20, capped at 1.5 and zero below 12.5 m/s. So 1500 m gives 0.5 ·
    // 1.5 = 0.75 and 12.5 m/s gives 0.625.
    for (const auto& c : cases) {
        const std::vector<double> cape{1500.0}, lcl{c.lcl}, srh{150.0}, shear{c.shear};
        EXPECT_DOUBLE_EQ(stp_fixed_values(cape, lcl, srh, shear).at(0), c.stp)
            << c.lcl << " " << c.shear;
    }
    // Negative helicity or CAPE do not make the index negative; a NaN LCL passes.
    const std::vector<double> cape{3000.0, -10.0, 3000.0}, lcl{800.0, 800.0, NaN};
    const std::vector<double> srh{-300.0, 300.0, 300.0}, shear{25.0, 25.0, 25.0};
    const std::vector<double> stp = stp_fixed_values(cape, lcl, srh, shear);
    EXPECT_EQ(stp[0], 0.0);
    EXPECT_EQ(stp[1], 0.0);
    EXPECT_TRUE(std::isnan(stp[2]));
}

TEST(Composites, EffectiveTornadoCinTerm) {
    const struct {
        double cin, stp;
    } cases[] = {{0.0, 1.0}, {-50.0, 1.0}, {-125.0, 0.5}, {-200.0, 0.0}, {-400.0, 0.0}};
    // The CIN term stays 1 down to −50 and falls linearly to 0 at −200, so −125 gives (200 −
    // 125)/150 = 0.5. LCL 500 m and EBWD 20 m/s hold the other terms at 1.
    for (const auto& c : cases) {
        const std::vector<double> cape{1500.0}, lcl{500.0}, cin{c.cin}, esrh{150.0}, ebwd{20.0};
        EXPECT_DOUBLE_EQ(stp_effective_values(cape, lcl, cin, esrh, ebwd).at(0), c.stp) << c.cin;
    }
}

TEST(Composites, SupercellEbwdTerm) {
    // MUCAPE 1000 J/kg and effective SRH 50 m²/s² make their factors 1.
    const struct {
        double ebwd, scp;
    } cases[] = {{9.999, 0.0}, {10.0, 0.5}, {15.0, 0.75}, {20.0, 1.0}, {20.001, 1.0}, {35.0, 1.0}};
    // The EBWD term is ebwd/20, capped at 1 and zero below 10 m/s. So 15 gives 0.75 and 20.001
    // stays at 1.
    for (const auto& c : cases) {
        const std::vector<double> cape{1000.0}, esrh{50.0}, ebwd{c.ebwd};
        EXPECT_DOUBLE_EQ(scp_field(cape, esrh, ebwd).at(0), c.scp) << c.ebwd;
    }
    const std::vector<double> cape{2000.0, 2000.0}, esrh{-100.0, 100.0}, ebwd{25.0, 25.0};
    // CAPE 2000 and SRH 100 each double their factor and EBWD 25 is capped at 1, giving 4.
    // Negative helicity gives 0 here, unlike the energy-helicity index below.
    EXPECT_EQ(scp_field(cape, esrh, ebwd), (std::vector<double>{0.0, 4.0}));
}

TEST(Composites, EnergyHelicityKeepsTheSignOfTheHelicity) {
    // The cases fit CAPE · SRH / 160000: 1600 · 100 gives 1, and a negative SRH gives −1.
    EXPECT_EQ(one(ehi_values, 1600.0, 100.0), 1.0);
    EXPECT_EQ(one(ehi_values, 1600.0, -100.0), -1.0);
    EXPECT_EQ(one(ehi_values, 0.0, 250.0), 0.0);
}

TEST(Composites, SignificantHailLimitsAndScalings) {
    // In range everywhere: 10 · (2000 · 12 · 7) · 20 / 42,000,000 = 0.8.
    const HailInputs base{2000.0, 12.0, 7.0, -10.0, 20.0, 3000.0};
    EXPECT_DOUBLE_EQ(ship_value(base), 0.8);
    // Each case starts from a fresh copy of base, so only the one changed input differs from the
    // 0.8 baseline.
    const auto with = [&](auto change) {
        HailInputs in = base;
        change(in);
        return ship_value(in);
    };
    // The expected values show the clamps. Mixing ratio is held in 11–13.6 g/kg, shear in 7–27
    // m/s, and the 500 hPa temperature no warmer than −5.5. Below their limits, CAPE, lapse rate
    // and freezing level add the factors mucape/1300, lapse/5.8 and level/2400; for example, 1200
    // m gives 0.8 · 1200/2400 = 0.4.
    const struct {
        const char* what;
        double ship;
        void (*change)(HailInputs&);
    } cases[] = {
        {"moist parcel held at 13.6 g/kg", 0.8 * 13.6 / 12.0,
         [](HailInputs& i) { i.mixing_ratio = 18.0; }},
        {"dry parcel held at 11 g/kg", 0.8 * 11.0 / 12.0,
         [](HailInputs& i) { i.mixing_ratio = 6.0; }},
        {"strong shear held at 27 m/s", 0.8 * 27.0 / 20.0, [](HailInputs& i) { i.shear = 40.0; }},
        {"weak shear held at 7 m/s", 0.8 * 7.0 / 20.0, [](HailInputs& i) { i.shear = 2.0; }},
        {"warm 500 hPa held at -5.5", 0.8 * 5.5 / 10.0, [](HailInputs& i) { i.t500 = -2.0; }},
        {"500 hPa above freezing", 0.8 * 5.5 / 10.0, [](HailInputs& i) { i.t500 = 3.0; }},
        {"CAPE below 1300 J/kg scales twice", 0.8 * (650.0 / 2000.0) * (650.0 / 1300.0),
         [](HailInputs& i) { i.mucape = 650.0; }},
        {"lapse rate below 5.8", 0.8 * (2.9 / 7.0) * (2.9 / 5.8),
         [](HailInputs& i) { i.lapse_rate = 2.9; }},
        {"freezing level below 2400 m", 0.8 * 0.5,
         [](HailInputs& i) { i.freezing_level = 1200.0; }},
        {"no CAPE", 0.0, [](HailInputs& i) { i.mucape = 0.0; }},
        {"negative CAPE", 0.0, [](HailInputs& i) { i.mucape = -20.0; }},
        {"NaN CAPE", 0.0, [](HailInputs& i) { i.mucape = NaN; }},
        {"no 500-hPa crossing", 0.0, [](HailInputs& i) { i.t500 = NaN; }},
        {"inversion from 700 to 500 hPa", 0.0, [](HailInputs& i) { i.lapse_rate = -1.0; }},
        {"freezing level at the ground", 0.0, [](HailInputs& i) { i.freezing_level = 0.0; }},
        {"NaN shear", 0.0, [](HailInputs& i) { i.shear = NaN; }},
    };
    for (const auto& c : cases) {
        const double got = with(c.change);
        EXPECT_NEAR(got, c.ship, 1e-12) << c.what;
        // signbit also rejects −0.0, so a path that zeroes the index must not yield a negative
        // zero.
        EXPECT_FALSE(std::signbit(got)) << c.what;
    }
}

TEST(Composites, TemperatureAt500hPa) {
    // Three columns of three levels: crossing in the first pair, at a level, none.
    const std::vector<double> p{600.0, 500.0, 900.0,  //
                                400.0, 450.0, 800.0,  //
                                300.0, 300.0, 700.0};
    const std::vector<double> t{-10.0, -20.0, 5.0,  //
                                -30.0, -25.0, 0.0,  //
                                -40.0, -35.0, -5.0};
    // Each row of three values is one level across the three columns. Column 0 has −10 at 600 hPa
    // and −30 at 400 hPa, and the expected −20 at 500 hPa shows the crossing is interpolated
    // linearly in pressure, not in its logarithm. Column 2 never reaches 500 hPa.
    const std::vector<double> t500 = temperature_at_500hpa(p, t, 3, 3);
    EXPECT_DOUBLE_EQ(t500[0], -20.0);
    EXPECT_DOUBLE_EQ(t500[1], -20.0);
    EXPECT_TRUE(std::isnan(t500[2]));
}

TEST(Composites, StormMotionFieldsOfAnotherGridAreRefused) {
    auto file = TavrelFile::open(test::fixture("model.h5"));
    ASSERT_TRUE(file.ok()) << file.error().display();
    const std::size_t ncols = file.value().nx() * file.value().ny();
    ComputeOptions options;
    // The fields hold one value fewer than the nx·ny columns, so each of the four diagnostics must
    // reject them with InvalidParam.
    options.storm_motion = StormMotion::Fields{std::vector<double>(ncols - 1, 5.0),
                                               std::vector<double>(ncols - 1, 5.0)};
    for (auto compute : {compute_critical_angle, compute_scp, compute_ehi, compute_stp_fixed}) {
        auto r = compute(file.value(), 0, options);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind(), CoreError::Kind::InvalidParam) << r.error().display();
    }
}

}  // namespace
}  // namespace tavrel
