// The moisture, fire-weather, lapse-rate, sea-level pressure, cloud and reflectivity entries
// on a small real file, under the sanitizers: every index stays inside its field.
#include <gtest/gtest.h>

#include "compute/clouds.hpp"
#include "compute/fire_weather.hpp"
#include "compute/lapse_rates.hpp"
#include "compute/moisture.hpp"
#include "compute/reflectivity.hpp"
#include "compute/registry.hpp"
#include "compute/sea_level_pressure.hpp"
#include "file.hpp"
#include "support.hpp"
#include "thermo/formulas.hpp"

namespace tavrel {
namespace {

// Runs each entry at every time step of the fixture under three option records. Each must succeed
// and return its expected number of values.
TEST(ColumnDiagnostics, EveryEntryComputesOnTheModelFile) {
    auto file = TavrelFile::open(test::fixture("model.h5"));
    ASSERT_TRUE(file.ok()) << file.error().display();
    const TavrelFile& f = file.value();
    // With nx=4, ny=3, nz=5 this gives 12 columns and 60 points.
    const std::size_t columns = f.nx() * f.ny(), points = columns * f.nz();

    // Each entry has its name for messages, its compute function and its result length. cloudfrac
    // returns three values per column.
    const struct {
        const char* name;
        ComputeFn fn;
        std::size_t size;
    } entries[] = {
        {"pw", compute_pw, columns},
        {"theta_e", compute_theta_e, points},
        {"twb", compute_twb, points},
        {"theta_w", compute_theta_w, points},
        {"fosberg", compute_fosberg, columns},
        {"hdw", compute_hdw, columns},
        {"haines", compute_haines, columns},
        {"lapse_rate", compute_lapse_rate, columns},
        {"lapse_rate_0_3km", compute_lapse_rate_0_3km, columns},
        {"lapse_rate_700_500", compute_lapse_rate_700_500, columns},
        {"freezing_level", compute_freezing_level, columns},
        {"wet_bulb_0", compute_wet_bulb_0, columns},
        {"slp", compute_slp, columns},
        {"ctt", compute_ctt, columns},
        {"cloudfrac", compute_cloudfrac, 3 * columns},
        {"dbz", compute_dbz, points},
        {"maxdbz", compute_maxdbz, columns},
    };
    // Both records below change option fields, so each entry also runs with them set as well as
    // with the defaults.
    ComputeOptions virtual_heights;
    virtual_heights.use_virtual = true;
    virtual_heights.bottom_m = 5.0;
    virtual_heights.top_m = 1e6;
    virtual_heights.lake_interp = 50.0;
    ComputeOptions pressures;
    pressures.top_p = 1.0;
    pressures.use_varint = true;
    pressures.use_liqskin = true;
    for (const ComputeOptions& options : {ComputeOptions{}, virtual_heights, pressures}) {
        for (std::uint64_t t = 0; t < f.nt(); ++t) {
            for (const auto& e : entries) {
                auto r = e.fn(f, t, options);
                // ASSERT stops at the first failure, because r.value() would not be valid on an
                // error result.
                ASSERT_TRUE(r.ok()) << e.name << ": " << r.error().display();
                EXPECT_EQ(r.value().size(), e.size) << e.name;
            }
        }
    }
}

// WRF leaves some cloud points of the real sample supersaturated. There the wet bulb is the air
// temperature itself; everywhere else both entries keep the formulas' values to the bit.
TEST(ColumnDiagnostics, WetBulbOfSupersaturatedAirIsItsTemperature) {
    const std::string path = test::sample_file();
    // The sample is optional, and its absence skips the test instead of failing it.
    if (path.empty()) GTEST_SKIP() << "sample file not present";
    auto file = TavrelFile::open(path);
    ASSERT_TRUE(file.ok()) << file.error().display();
    const TavrelFile& f = file.value();
    std::size_t supersaturated = 0;
    for (std::uint64_t t = 0; t < f.nt(); ++t) {
        const auto twb = compute_twb(f, t, {}).value();
        const auto theta_w = compute_theta_w(f, t, {}).value();
        const auto& p = *f.pressure_hpa(t).value();
        const auto& tc = *f.temp_c(t).value();
        const auto& tk = *f.temp(t).value();
        const auto& qv = *f.qvapor(t).value();
        ASSERT_EQ(twb.size(), tk.size());
        for (std::size_t i = 0; i < twb.size(); ++i) {
            // The wet bulb never exceeds the air temperature, in the unsaturated and
            // supersaturated cases alike.
            EXPECT_LE(twb[i], tk[i]) << "time " << t << ", point " << i;
            // The dewpoint in °C from the mixing ratio decides the case: below the air temperature
            // means unsaturated.
            const double td =
                thermo::dewpoint_from_qvapor(p[i], qv[i], thermo::DewpointForm::Ratio);
            if (td < tc[i]) {
                // EXPECT_EQ compares exact doubles; adding 273.15 turns the formula's °C into the
                // entry's kelvin.
                EXPECT_EQ(twb[i], thermo::wet_bulb_from_qvapor(p[i], tc[i], qv[i]) + 273.15);
                EXPECT_EQ(theta_w[i], thermo::theta_w_point(p[i], tc[i], td));
            } else {
                ++supersaturated;
                EXPECT_EQ(twb[i], tk[i]) << "time " << t << ", point " << i;
                // For supersaturated points theta_w uses the air temperature as the dewpoint.
                EXPECT_EQ(theta_w[i], thermo::theta_w_point(p[i], tc[i], tc[i]));
            }
        }
    }
    // At least one supersaturated point must occur, so the else branch is really exercised.
    EXPECT_GT(supersaturated, 0u);
}

}  // namespace
}  // namespace tavrel
