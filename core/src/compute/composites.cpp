/*
 * Computes severe-weather composites column by column. Each compute_ entry reads the parcel inputs
 * through read_parcel_inputs, which first prefetches every base field the parcels and winds need.
 * It then lifts the parcel type its index uses with parcel_grid and gathers helicity, shear,
 * lapse-rate, freezing-level or effective-layer fields from the other diagnostics. Finally it
 * passes the spans to a per-value formula built from the piecewise terms defined here. compute_stp
 * chooses the fixed-layer or the effective-layer form from layer_type.
 */
#include "compute/composites.hpp"

#include <cmath>
#include <limits>

#include "buffers.hpp"
#include "compute/cape.hpp"
#include "compute/ebwd_brn.hpp"
#include "compute/effective.hpp"
#include "compute/effective_helicity.hpp"
#include "compute/helicity.hpp"
#include "compute/lapse_rates.hpp"
#include "compute/parcel_inputs.hpp"
#include "compute/storm_motion.hpp"
#include "compute/wind_columns.hpp"
#include "elementwise.hpp"
#include "file.hpp"
#include "pool.hpp"
#include "thermo/formulas.hpp"
#include "thermo/parcel.hpp"
#include "thermo/sounding.hpp"

namespace tavrel {

namespace {

using Values = std::vector<double>;
using Span = std::span<const double>;

// Terms of the significant tornado parameter.
double cape_term(double cape) { return floor_at(cape / 1500.0, 0.0); }
// The term is linear between 1000 m (1.0) and 2000 m (0.0): an LCL of 1500 m gives
// (2000−1500)/1000 = 0.5.
double lcl_term(double lcl) {
    if (lcl >= 2000.0) return 0.0;
    if (lcl <= 1000.0) return 1.0;
    return (2000.0 - lcl) / 1000.0;
}
// Negative helicity floors to 0, so left-moving rotation never makes the product negative.
double helicity_term(double srh) { return floor_at(srh / 150.0, 0.0); }
// The term is 0 below 12.5 m/s and 1.5 from 30 m/s up. In between it is shear/20, so it jumps from
// 0 to 0.625 at 12.5, and 20 m/s gives 1.0.
double shear_term(double shear) {
    if (shear < 12.5) return 0.0;
    if (shear >= 30.0) return 1.5;
    return shear / 20.0;
}
// CIN is negative here. −50 J/kg gives 1, −125 gives 0.5, and −200 or less gives 0. NaN passes
// through unclamped.
double cin_term(double cin) { return clamp_keep_nan((cin + 200.0) / 150.0, 0.0, 1.0); }

// The EBWD term of the supercell composite.
double scp_shear_term(double ebwd) {
    // The term steps from 0 to 0.5 at 10 m/s, rises to 1.0 at 20, and stays at 1 above that.
    if (ebwd > 20.0) return 1.0;
    if (ebwd < 10.0) return 0.0;
    return ebwd / 20.0;
}

// The file variables of the parcels and the winds, read at once.
void prefetch_inputs(const TavrelFile& f, std::uint64_t t) {
    f.prefetch(t, {BaseField::Pressure, BaseField::Theta, BaseField::Qvapor, BaseField::Geopt,
                   BaseField::Terrain, BaseField::Psfc, BaseField::T2, BaseField::Q2, BaseField::U,
                   BaseField::V, BaseField::U10, BaseField::V10, BaseField::Sinalpha,
                   BaseField::Cosalpha});
}

// The seven fields that lift a parcel in every column (pressure in Pa), checked against the
// grid.
struct ParcelInputs {
    ColumnFields levels;
    SurfaceFields surface;
    std::size_t nx = 0, ny = 0;
};

// Pressure is read in Pa because lift() hands these levels straight to parcel_grid, which takes
// Pa.
Result<ParcelInputs> read_parcel_inputs(const TavrelFile& f, std::uint64_t t,
                                        const ComputeOptions& options) {
    prefetch_inputs(f, t);
    TAVREL_TRY(ColumnFields levels, read_column_fields(f, t, PressureUnit::Pascal));
    TAVREL_TRY(SurfaceFields surface, read_surface_fields(f, t, options));
    return ParcelInputs{std::move(levels), std::move(surface), f.nx(), f.ny()};
}

// Every call lifts the whole grid again, so a caller needing two parcel types pays for two
// grid-wide lifts.
ParcelFields lift(const ParcelInputs& in, std::string_view parcel_type) {
    const ColumnFields& l = in.levels;
    const SurfaceFields& s = in.surface;
    return parcel_grid(*l.pressure, *l.temperature, *l.qvapor, *l.height, *s.psfc, s.t2, s.q2,
                       in.nx, in.ny, l.nz, parcel_type);
}

// The mixing ratio (g/kg) of the most-unstable parcel of every column: the level of highest
// θe within 300 hPa of the ground, the surface point included.
Values most_unstable_mixing_ratio(const ParcelInputs& in, Span p_hpa) {
    const ColumnFields& l = in.levels;
    const SurfaceFields& sfc = in.surface;
    // The caller passes p_hpa separately because in.levels holds pressure in Pa, and here the
    // sounding is built from hectopascal pressures.
    return parallel_map<double>(l.ncols, no_scratch, [&](NoScratch&, std::size_t c) {
        const thermo::Sounding s =
            thermo::column_with_surface(p_hpa, *l.temperature, *l.qvapor, *l.height, (*sfc.psfc)[c],
                                        sfc.t2[c], sfc.q2[c], l.nz, l.ncols, c);
        const thermo::ParcelOrigin mu =
            thermo::most_unstable_parcel(s.pressure, s.temperature, s.dewpoint, 300.0);
        return thermo::mixing_ratio_wobus(mu.pressure, mu.dewpoint);
    });
}

// The effective layers of every column, found once for the helicity and the EBWD.
struct EffectiveFields {
    Values esrh, ebwd;
};

// The effective layers are found once and shared, so the helicity and the EBWD use the same layer
// in each column.
Result<EffectiveFields> effective_fields(const TavrelFile& f, std::uint64_t t,
                                         const ComputeOptions& options) {
    TAVREL_TRY(const std::vector<thermo::EffectiveLayer> layers,
               effective_layers(f, t, options));
    TAVREL_TRY(Values esrh, effective_srh_over_layers(f, t, options, layers));
    TAVREL_TRY(Values ebwd, ebwd_over_layers(f, t, layers));
    return EffectiveFields{std::move(esrh), std::move(ebwd)};
}

}  // namespace

Values ehi_values(Span cape, Span srh) {
    // Neither input is floored, so negative helicity gives a negative index. For example, 2000
    // J/kg and 160 m²/s² give 2000·160/160000 = 2.0.
    return elementwise([](double c, double s) { return (c * s) / 160000.0; }, cape, srh);
}

Values scp_field(Span cape, Span esrh, Span ebwd) {
    // Only the first cape.size() values of esrh and ebwd are used. Example: h=100, c=2000, e=15
    // gives 2·2·0.75 = 3.0.
    require(esrh.size() >= cape.size() && ebwd.size() >= cape.size(),
            "scp: helicity or EBWD shorter than CAPE");
    return elementwise(
        [](double c, double h, double e) {
            return (floor_at(h / 50.0, 0.0) * floor_at(c / 1000.0, 0.0)) * scp_shear_term(e);
        },
        cape, esrh.first(cape.size()), ebwd.first(cape.size()));
}

Values stp_fixed_values(Span cape, Span lcl, Span srh, Span shear) {
    return elementwise(
        [](double c, double l, double h, double s) {
            // Example: CAPE 3000, LCL 1200, SRH 300, shear 25 gives 2·0.8·2·1.25 = 4.0.
            return ((cape_term(c) * lcl_term(l)) * helicity_term(h)) * shear_term(s);
        },
        cape, lcl, srh, shear);
}

Values stp_effective_values(Span cape, Span lcl, Span cin, Span esrh, Span ebwd) {
    return elementwise(
        [](double c, double l, double n, double h, double e) {
            // The CIN term multiplies the whole product, so any CIN at or below −200 zeroes the
            // index.
            return cin_term(n) *
                   (((cape_term(c) * lcl_term(l)) * helicity_term(h)) * shear_term(e));
        },
        cape, lcl, cin, esrh, ebwd);
}

double ship_value(const HailInputs& in) {
    // Without CAPE or a 500-hPa temperature there is nothing to grow hail with.
    if (!(in.mucape > 0.0) || std::isnan(in.t500)) return 0.0;
    // Mixing ratio and shear are held to 11–13.6 g/kg and 7–27 m/s. A NaN stays NaN and makes the
    // result NaN.
    const double mixing_ratio = clamp_keep_nan(in.mixing_ratio, 11.0, 13.6);
    const double shear = clamp_keep_nan(in.shear, 7.0, 27.0);
    // Capping t500 at −5.5 keeps −t500 at 5.5 or more, so a warm 500-hPa level still yields a
    // positive factor.
    const double t500 = in.t500 > -5.5 ? -5.5 : in.t500;
    // Floored before the scalings, so that a falling lapse rate cannot turn the sign twice.
    double ship = floor_at(
        ((-t500 * ((in.mucape * mixing_ratio) * in.lapse_rate)) * shear) / 42000000.0, 0.0);
    // Each scaling can only shrink the value: a MUCAPE of 650 halves it, and a freezing level of
    // 1200 m halves it again.
    if (in.mucape < 1300.0) ship = ship * (in.mucape / 1300.0);
    if (in.lapse_rate < 5.8) ship = ship * (in.lapse_rate / 5.8);
    if (in.freezing_level < 2400.0) ship = ship * (in.freezing_level / 2400.0);
    return floor_at(ship, 0.0);
}

Values temperature_at_500hpa(Span p, Span temp_c, std::size_t nz, std::size_t ncols) {
    require(p.size() >= nz * ncols && temp_c.size() >= nz * ncols,
            "500-hPa temperature from fields shorter than the grid");
    // Columns with no crossing keep NaN, which ship_value turns into 0.
    Values out(ncols, std::numeric_limits<double>::quiet_NaN());
    std::vector<bool> found(ncols, false);
    // Level by level over all columns; each column keeps its lowest crossing.
    for (std::size_t k = 0; k + 1 < nz; ++k) {
        const double* p0 = p.data() + k * ncols;
        const double* p1 = p0 + ncols;
        const double* t0 = temp_c.data() + k * ncols;
        const double* t1 = t0 + ncols;
        for (std::size_t c = 0; c < ncols; ++c) {
            if (found[c] || !(p0[c] >= 500.0 && p1[c] < 500.0)) continue;
            // The interpolation is linear in pressure. With p0=550, p1=450, f = (500−450)/100 =
            // 0.5, the result is midway between the two temperatures.
            const double f = (500.0 - p1[c]) / (p0[c] - p1[c]);
            out[c] = t1[c] + (t0[c] - t1[c]) * f;
            found[c] = true;
        }
    }
    return out;
}

Result<Values> compute_ehi(const TavrelFile& f, std::uint64_t t, const ComputeOptions& options) {
    TAVREL_TRY(const ParcelInputs in, read_parcel_inputs(f, t, options));
    const Values cape = lift(in, "sb").cape;
    // SRH depth comes from depth_m and defaults to 1000 m when it is not set.
    TAVREL_TRY(const double depth, height_option(options.depth_m, 1000.0, "depth_m"));
    TAVREL_TRY(const Values srh, srh_grid(f, t, depth, options.storm_motion));
    return ehi_values(cape, srh);
}

Result<Values> compute_scp(const TavrelFile& f, std::uint64_t t, const ComputeOptions& options) {
    TAVREL_TRY(const ParcelInputs in, read_parcel_inputs(f, t, options));
    const Values cape = lift(in, "mu").cape;
    TAVREL_TRY(const EffectiveFields eff, effective_fields(f, t, options));
    return scp_field(cape, eff.esrh, eff.ebwd);
}

Result<Values> compute_stp_fixed(const TavrelFile& f, std::uint64_t t,
                                 const ComputeOptions& options) {
    TAVREL_TRY(const ParcelInputs in, read_parcel_inputs(f, t, options));
    ParcelFields sb = lift(in, "sb");
    TAVREL_TRY(const Values srh, srh_grid(f, t, 1000.0, options.storm_motion));
    TAVREL_TRY(const Values shear, bulk_shear_between(f, t, 0.0, 6000.0));
    return stp_fixed_values(sb.cape, sb.lcl_height, srh, shear);
}

Result<Values> compute_stp_effective(const TavrelFile& f, std::uint64_t t,
                                     const ComputeOptions& options) {
    TAVREL_TRY(const ParcelInputs in, read_parcel_inputs(f, t, options));
    ParcelFields ml = lift(in, "ml");
    TAVREL_TRY(const EffectiveFields eff, effective_fields(f, t, options));
    return stp_effective_values(ml.cape, ml.lcl_height, ml.cin, eff.esrh, eff.ebwd);
}

Result<Values> compute_stp(const TavrelFile& f, std::uint64_t t, const ComputeOptions& options) {
    // Only the exact string "effective" selects that form; an absent or other value gives the
    // fixed layer.
    if (options.layer_type && *options.layer_type == "effective")
        return compute_stp_effective(f, t, options);
    return compute_stp_fixed(f, t, options);
}

Result<Values> compute_ship(const TavrelFile& f, std::uint64_t t, const ComputeOptions& options) {
    TAVREL_TRY(const ParcelInputs in, read_parcel_inputs(f, t, options));
    // A second read in hPa serves the most-unstable search and the 500-hPa crossing, both of which
    // compare against hectopascal thresholds.
    TAVREL_TRY(const ColumnFields hpa, read_column_fields(f, t, PressureUnit::Hectopascal));
    const SharedField& p_hpa = hpa.pressure;
    const std::size_t ncols = in.levels.ncols;
    const Values mucape = lift(in, "mu").cape;
    const Values mixing_ratio = most_unstable_mixing_ratio(in, *p_hpa);
    TAVREL_TRY(const Values shear, bulk_shear_between(f, t, 0.0, 6000.0));
    // A clone carries the 700–500 hPa layer, so the freezing level below still sees the caller's
    // own options.
    ComputeOptions layer = options.clone();
    layer.bottom_p = 700.0;
    layer.top_p = 500.0;
    TAVREL_TRY(const Values lapse_rate, compute_lapse_rate(f, t, layer));
    TAVREL_TRY(const Values freezing_level, compute_freezing_level(f, t, options));
    const Values t500 = temperature_at_500hpa(*p_hpa, *in.levels.temperature, in.levels.nz, ncols);
    // The component lengths are checked once here so the loop can index every field by column.
    require(lapse_rate.size() >= ncols && freezing_level.size() >= ncols && shear.size() >= ncols,
            "ship: a component field shorter than the grid");
    Values out = field_buffer(ncols);
    for (std::size_t c = 0; c < ncols; ++c) {
        out[c] = ship_value(
            {mucape[c], mixing_ratio[c], lapse_rate[c], t500[c], shear[c], freezing_level[c]});
    }
    return out;
}

}  // namespace tavrel
