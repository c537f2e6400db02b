#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "error.hpp"
#include "thermo/formulas.hpp"
#include "thermo/sounding.hpp"

namespace tavrel::thermo {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

TEST(ThermoFormulas, SaturatedParcelHasItsOwnLcl) {
    for (double t : {-30.0, 0.0, 25.0}) {
        EXPECT_DOUBLE_EQ(lcl_temperature(t, t), t);
        EXPECT_NEAR(lcl_pressure(850.0, t, t), 850.0, 1e-9);
    }
}

TEST(ThermoFormulas, MoistAdiabatHoldsAtEveryPressure) {
    const double theta_m = 22.0;
    EXPECT_EQ(moist_adiabat_temperature(1000.0, theta_m), theta_m);
    // Below 1000 hPa the search runs too, so a saturated parcel at the temperature found lies
    // on the same adiabat again (to the search's 0.001 tolerance), above and below 1000 hPa.
    for (double p : {1030.0, 1013.25, 900.0, 500.0, 250.0}) {
        const double t = moist_adiabat_temperature(p, theta_m);
        EXPECT_NEAR(moist_adiabat_theta(p, t, t), theta_m, 2e-3) << p;
    }
    EXPECT_GT(moist_adiabat_temperature(1013.25, theta_m), theta_m);
    EXPECT_TRUE(std::isnan(moist_adiabat_temperature(NaN, theta_m)));
    EXPECT_TRUE(std::isnan(moist_adiabat_temperature(800.0, NaN)));
}

TEST(ThermoFormulas, WetBulbLiesBetweenDewpointAndTemperature) {
    const struct {
        double p, t, td;
    } cases[] = {{1013.0, 30.0, 20.0}, {1000.0, 10.0, -5.0}, {700.0, -5.0, -20.0}};
    for (const auto& c : cases) {
        const double tw = wet_bulb_temperature(c.p, c.t, c.td);
        EXPECT_GT(tw, c.td);
        EXPECT_LT(tw, c.t);
    }
}

TEST(ThermoFormulas, InterpolationInPressure) {
    const std::vector<double> p{1000, 900, 900, 800};
    const std::vector<double> v{1, 2, 3, 4};
    EXPECT_EQ(interp_at_pressure(1010, p, v), 1);  // below the profile: first value
    EXPECT_EQ(interp_at_pressure(700, p, v), 4);   // above it: last value
    EXPECT_EQ(interp_at_pressure(950, p, v), 1.5);
    EXPECT_EQ(interp_at_pressure(900, p, v), 2);  // first bracketing pair wins
    EXPECT_EQ(interp_at_pressure(850, p, v), 3.5);
    EXPECT_TRUE(std::isnan(interp_at_pressure(NaN, p, v)));
    EXPECT_TRUE(std::isnan(interp_at_pressure(500, std::vector<double>{500}, v)));
    EXPECT_THROW(interp_at_pressure(500, std::vector<double>{}, v), InternalFault);

    const std::vector<double> t{20, 10, 0};
    const std::vector<double> td{10, 0, -10};
    const std::vector<double> pl{1000, 800, 600};
    EXPECT_EQ(interp_log_p_pair(1100, pl, t, td), (std::pair<double, double>{0, -10}));
    EXPECT_EQ(interp_log_p_pair(500, pl, t, td), (std::pair<double, double>{0, -10}));
    const auto mid = interp_log_p_pair(std::sqrt(1000.0 * 800.0), pl, t, td);
    EXPECT_NEAR(mid.first, 15.0, 1e-12);
    EXPECT_NEAR(mid.second, 5.0, 1e-12);
}

TEST(ThermoFormulas, DewpointFloorsOfTheTwoForms) {
    // Ordinary air: the forms agree.
    EXPECT_EQ(dewpoint_from_qvapor(850.0, 0.008, DewpointForm::Ratio),
              dewpoint_from_qvapor(850.0, 0.008, DewpointForm::VaporPressure));
    EXPECT_NEAR(dewpoint_from_qvapor(1000.0, 0.010, DewpointForm::Ratio), 14.0, 0.3);
    // Dry air: qv = 0, negative or NaN all mean 1e-10, where the floors differ.
    for (double qv : {0.0, -1e-3, NaN}) {
        const double ratio = dewpoint_from_qvapor(1.0, qv, DewpointForm::Ratio);
        const double vapor = dewpoint_from_qvapor(1.0, qv, DewpointForm::VaporPressure);
        const double l = std::log(1e-10);
        EXPECT_EQ(ratio, (243.5 * l) / (17.67 - l));
        EXPECT_LT(vapor, ratio);
    }
}

TEST(ThermoFormulas, SaturationMixingRatioAndThetaE) {
    // Wobus vapour pressure is the familiar 6.11 hPa at 0 °C and 42.4 hPa at 30 °C.
    EXPECT_NEAR(vapor_pressure_wobus(0.0), 6.1078, 1e-3);
    EXPECT_NEAR(vapor_pressure_wobus(30.0), 42.43, 0.05);
    EXPECT_NEAR(mixing_ratio_wobus(1000.0, 20.0), 14.9, 0.2);
    // Two different fits of the same curve: they agree to a tenth of a kelvin.
    EXPECT_NEAR(temperature_at_mixing_ratio(mixing_ratio_wobus(850.0, 5.0), 850.0), 5.0, 0.1);
    // Bolton's θe of this air is about 355 K.
    EXPECT_NEAR(theta_e_parcel(1000.0, 30.0, 24.0), 82.0, 1.5);
}

TEST(Columns, GatherColumn) {
    // nz = 2, ny = 2, nx = 3: level k of (j, i) at i + 3·(j + 2·k).
    std::vector<double> field(12);
    for (std::size_t n = 0; n < field.size(); ++n) field[n] = static_cast<double>(n);
    EXPECT_EQ(gather_column(field, 2, 2, 3, 1, 2), (std::vector<double>{5, 11}));
    EXPECT_THROW(gather_column(field, 3, 2, 3, 1, 2), InternalFault);
}

}  // namespace
}  // namespace tavrel::thermo
