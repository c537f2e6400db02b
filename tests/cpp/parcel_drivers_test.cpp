// The grid drivers of the parcel diagnostics against the engine run column by column, on a
// grid written by the sample generator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

#include "compute/cape.hpp"
#include "compute/effective.hpp"
#include "file.hpp"
#include "support.hpp"
#include "thermo/effective_layer.hpp"
#include "thermo/formulas.hpp"
#include "thermo/parcel.hpp"
#include "thermo/sounding.hpp"

namespace tavrel {
namespace {

using thermo::DewpointForm;
using thermo::ParcelResult;
using thermo::ParcelType;

// Bitwise equality, so the drivers must reproduce the engine's rounding exactly.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The base fields of time 0, as plain vectors.
struct Inputs {
    // ncols is nx times ny; each 3-D field is stored level by level, with ncols values per level.
    std::size_t nz, ncols;
    // p_hpa is in hPa, t in Celsius from temp_c, z is height above ground, psfc is in Pa, t2 in K,
    // and q2 holds one value per column.
    std::vector<double> p_hpa, t, qv, z, psfc, t2, q2;
};

TavrelFile open_grid() {
    auto file = TavrelFile::open(test::fixture("parcel_grid.nc"));
    if (!file.ok()) throw std::runtime_error(file.error().display());
    // Time 0 is the cache time, so inputs_of and the drivers read the same cached fields.
    file.value().set_cache_time(0);
    return std::move(file).value();
}

// t2 and q2 are read with the given options, so lake filling reaches the surface values used as
// references.
Inputs inputs_of(const TavrelFile& f, const ComputeOptions& options = {}) {
    return {f.nz(),
            f.nx() * f.ny(),
            *f.pressure_hpa(0).value(),
            *f.temp_c(0).value(),
            *f.qvapor(0).value(),
            *f.height_agl(0).value(),
            *f.psfc(0).value(),
            f.t2_with_options(0, options).value(),
            f.q2_with_options(0, options).value()};
}

struct Levels {
    std::vector<double> p, t, td, z;
};

// Gathers column c from level from upward, taking level k at index c + k * ncols; dewpoints are
// derived from qvapor in the given form.
Levels levels_of(const Inputs& in, std::size_t c, DewpointForm form, std::size_t from = 0) {
    Levels l;
    for (std::size_t k = from; k < in.nz; ++k) {
        const std::size_t at = c + k * in.ncols;
        l.p.push_back(in.p_hpa[at]);
        l.t.push_back(in.t[at]);
        l.td.push_back(thermo::dewpoint_from_qvapor(in.p_hpa[at], in.qv[at], form));
        l.z.push_back(in.z[at]);
    }
    return l;
}

// Converts surface pressure from Pa to hPa and t2 from K to Celsius. When capped, a NaN dewpoint
// or one above the temperature is replaced by the temperature.
thermo::ParcelOrigin surface_of(const Inputs& in, std::size_t c, bool capped) {
    const double p = in.psfc[c] / 100.0, t = in.t2[c] - 273.15;
    double td = thermo::dewpoint_from_qvapor(p, in.q2[c], DewpointForm::VaporPressure);
    if (capped && (std::isnan(td) || t < td)) td = t;
    return {p, t, td};
}

ParcelResult engine(const Levels& l, thermo::ParcelOrigin s, ParcelType type,
                    std::optional<double> top_m = std::nullopt) {
    // Runs the engine with the fixed numeric arguments the drivers are compared under, plus an
    // optional top height.
    return thermo::parcel_cape_cin(l.p, l.t, l.td, l.z, s.pressure, s.temperature, s.dewpoint, type,
                                   100.0, 300.0, top_m);
}

void expect_bits(const std::vector<double>& got, std::size_t at, double want, const char* what) {
    ASSERT_LT(at, got.size());
    EXPECT_TRUE(same_bits(got[at], want))
        << what << " at " << at << ": " << got[at] << " vs " << want;
}

// Unwraps a driver's result, throwing its message so that a failing driver names its error.
std::vector<double> run(Result<std::vector<double>> r) {
    if (!r.ok()) throw std::runtime_error(r.error().display());
    return std::move(r).value();
}

TEST(ParcelDrivers, GridEntriesEqualTheEngineColumnByColumn) {
    const TavrelFile f = open_grid();
    const Inputs in = inputs_of(f);
    ComputeOptions ml_upper;
    ml_upper.parcel_type = "ML";
    const auto sbcape = run(compute_sbcape(f, 0, {}));
    const auto sbcin = run(compute_sbcin(f, 0, {}));
    const auto mucape = run(compute_mucape(f, 0, {}));
    const auto lcl = run(compute_lcl(f, 0, {}));
    const auto lfc_ml = run(compute_lfc(f, 0, ml_upper));
    const auto cape2d = run(compute_cape2d(f, 0, {}));
    // cape2d stacks four planes of ncols each: mixed-layer CAPE, CIN, LCL and LFC.
    ASSERT_EQ(cape2d.size(), 4 * in.ncols);
    double largest = 0.0;
    for (std::size_t c = 0; c < in.ncols; ++c) {
        // Model levels in Pa / 100 give the same hPa bits as the cached hPa field.
        const Levels l = levels_of(in, c, DewpointForm::VaporPressure);
        // Default options use the uncapped surface dewpoint and the vapour-pressure form.
        const auto s = surface_of(in, c, false);
        const ParcelResult sb = engine(l, s, ParcelType::SurfaceBased);
        const ParcelResult ml = engine(l, s, ParcelType::MixedLayer);
        expect_bits(sbcape, c, sb.cape, "sbcape");
        expect_bits(sbcin, c, sb.cin, "sbcin");
        expect_bits(lcl, c, sb.lcl_height, "lcl");
        expect_bits(mucape, c, engine(l, s, ParcelType::MostUnstable).cape, "mucape");
        // parcel_type ML makes the LFC driver lift the mixed-layer parcel.
        expect_bits(lfc_ml, c, ml.lfc_height, "lfc");
        expect_bits(cape2d, c, ml.cape, "cape2d cape");
        expect_bits(cape2d, in.ncols + c, ml.cin, "cape2d cin");
        expect_bits(cape2d, 2 * in.ncols + c, ml.lcl_height, "cape2d lcl");
        expect_bits(cape2d, 3 * in.ncols + c, ml.lfc_height, "cape2d lfc");
        largest = std::max(largest, sb.cape);
    }
    EXPECT_GT(largest, 1000.0);  // the case is convective
}

TEST(ParcelDrivers, TopMLakesAndCustomParcel) {
    const TavrelFile f = open_grid();
    ComputeOptions capped;
    capped.top_m = 3000.0;
    capped.lake_interp = 50.0;
    // Lake filling changes t2 and q2, so the reference inputs are read with the same options.
    const Inputs in = inputs_of(f, capped);
    const auto cape = run(compute_sbcape(f, 0, capped));
    const auto cin = run(compute_cin(f, 0, capped));
    for (std::size_t c = 0; c < in.ncols; ++c) {
        // Under these options, the reference uses the ratio dewpoint form, the capped surface
        // dewpoint and the engine's 3000 m top.
        const ParcelResult r = engine(levels_of(in, c, DewpointForm::Ratio),
                                      surface_of(in, c, true), ParcelType::SurfaceBased, 3000.0);
        expect_bits(cape, c, r.cape, "sbcape top_m");
        expect_bits(cin, c, r.cin, "cin top_m");
    }

    // The custom parcel: the levels at or above its pressure, the parcel at height 0; the same
    // parcel given in Pa and K is converted on its own and gives the same bits.
    ComputeOptions custom;
    custom.parcel_pressure = 900.0;
    custom.parcel_temperature = 26.0;
    custom.parcel_dewpoint = 19.0;
    ComputeOptions si = custom;
    si.parcel_pressure = 90000.0;
    si.parcel_temperature = 26.0 + 273.15;
    si.parcel_dewpoint = 19.0 + 273.15;
    const auto custom_cape = run(compute_cape(f, 0, custom));
    const auto si_cape = run(compute_cape(f, 0, si));
    for (std::size_t c = 0; c < in.ncols; ++c) {
        Levels all = levels_of(in, c, DewpointForm::Ratio), kept;
        for (std::size_t k = 0; k < all.p.size(); ++k) {
            // Levels below the parcel, at pressures above 900 hPa, are dropped.
            if (all.p[k] > 900.0) continue;
            kept.p.push_back(all.p[k]), kept.t.push_back(all.t[k]);
            kept.td.push_back(all.td[k]), kept.z.push_back(all.z[k]);
        }
        const ParcelResult r = engine(kept, {900.0, 26.0, 19.0}, ParcelType::SurfaceBased);
        expect_bits(custom_cape, c, r.cape, "custom cape");
        // The Pa and K values are converted before use, so rounding may differ, and only a
        // relative 1e-9 is required.
        EXPECT_NEAR(si_cape[c], r.cape, 1e-9 * r.cape) << c;
        // The custom parcel's CAPE stays below 10000 in every column.
        EXPECT_LT(r.cape, 10000.0);
    }
}

TEST(ParcelDrivers, ElCape3dAndEffectiveLayer) {
    const TavrelFile f = open_grid();
    const Inputs in = inputs_of(f);
    const auto el = run(compute_el(f, 0, {}));
    const auto cape3d = run(compute_cape3d(f, 0, {}));
    const auto inflow = run(compute_effective_inflow(f, 0, {}));
    const auto ecape = run(compute_effective_cape(f, 0, {}));
    ASSERT_EQ(cape3d.size(), in.nz * in.ncols);
    ASSERT_EQ(inflow.size(), 2 * in.ncols);
    for (std::size_t c = 0; c < in.ncols; ++c) {
        const Levels l = levels_of(in, c, DewpointForm::Ratio);
        const auto s = surface_of(in, c, true);
        // The surface parcel comes first, then every level at lower pressure than the surface;
        // find_el takes no heights.
        Levels profile{{s.pressure}, {s.temperature}, {s.dewpoint}, {}};
        for (std::size_t k = 0; k < l.p.size(); ++k) {
            if (l.p[k] < s.pressure) {
                profile.p.push_back(l.p[k]), profile.t.push_back(l.t[k]);
                profile.td.push_back(l.td[k]);
            }
        }
        const auto found = thermo::find_el(profile.p, profile.t, profile.td);
        // An EL found at a positive pressure becomes a height by interpolating the levels' heights
        // at that pressure; otherwise the value is 0.
        const double want = found && found->pressure > 0.0
                                ? thermo::interp_at_pressure(found->pressure, l.p, l.z)
                                : 0.0;
        expect_bits(el, c, want, "el");
        // Every column of this case has an EL above 5000 m.
        EXPECT_GT(el[c], 5000.0);

        // Level d of cape3d lifts a parcel from level d, using only the levels from d up; the top
        // level leaves fewer than 2 levels and gives 0.
        for (std::size_t d = 0; d < in.nz; ++d) {
            const Levels above = levels_of(in, c, DewpointForm::Ratio, d);
            const double want3 =
                above.p.size() < 2
                    ? 0.0
                    : engine(above, {above.p[0], above.t[0], above.td[0]}, ParcelType::SurfaceBased)
                          .cape;
            expect_bits(cape3d, d * in.ncols + c, want3, "cape3d");
        }

        // The sounding joins the surface values to column c of the 3-D fields.
        const thermo::Sounding snd = thermo::column_with_surface(
            in.p_hpa, in.t, in.qv, in.z, in.psfc[c], in.t2[c], in.q2[c], in.nz, in.ncols, c);
        const thermo::EffectiveLayer layer = thermo::find_effective_layer(snd);
        // Status 2 means no effective layer, and all three outputs are then 0.
        const bool none = layer.status == 2;
        // inflow holds two planes: base heights first, then top heights.
        expect_bits(inflow, c, none ? 0.0 : layer.base_height, "effective base");
        expect_bits(inflow, in.ncols + c, none ? 0.0 : layer.top_height, "effective top");
        expect_bits(ecape, c, none ? 0.0 : layer.max_cape, "effective cape");
    }
}

}  // namespace
}  // namespace tavrel
