/*
 * Computes three fire-weather indices per column for one time: Fosberg, Hot-Dry-Windy and Haines.
 * Fosberg and Hot-Dry-Windy share surface_index, which reads T2, Q2, PSFC, U10 and V10 and checks
 * each against the column count. It then applies a per-column function on the pool, and that
 * function converts its inputs through surface_air. Haines reads the level pressure in hPa,
 * temperature in °C and vapour mixing ratio, interpolates the 950 and 850 hPa values in each
 * column, and adds two terms of 1 to 3.
 */
#include "compute/fire_weather.hpp"

#include <cmath>

#include "compute/grid_inputs.hpp"
#include "elementwise.hpp"
#include "file.hpp"
#include "pool.hpp"
#include "thermo/formulas.hpp"

namespace tavrel {

namespace {

using Values = std::vector<double>;

// The surface air of one column: temperature °C, vapour and saturation vapour pressure hPa,
// wind speed m/s.
struct SurfaceAir {
    double t, e, es, speed;
};

SurfaceAir surface_air(const SurfaceWeather& f, std::size_t c) {
    // T2 goes from K to °C and PSFC from Pa to hPa; a negative Q2 counts as 0.
    const double t = f.t2[c] - 273.15;
    const double p = f.psfc[c] / 100.0;
    const double q = floor_at(f.q2[c], 0.0);
    const double u = f.u10[c], v = f.v10[c];
    return {t, thermo::vapor_pressure_from_mixing_ratio(p, q),
            thermo::saturation_vapor_pressure_bolton(t), std::sqrt(u * u + v * v)};
}

// Equilibrium moisture content (%) of fine fuels; the band limits belong to the lower band.
double equilibrium_moisture(double rh, double tf) {
    // Three bands split at 10% and 50% RH. For rh = 30 and tf = 80 °F, the middle band gives
    // 2.22749 + 4.80321 − 1.1824 ≈ 5.85%.
    if (rh <= 10.0) return (0.03229 + 0.281073 * rh) - (0.000578 * rh) * tf;
    if (rh <= 50.0) return (2.22749 + 0.160107 * rh) - 0.01478 * tf;
    return ((21.0606 + 0.005565 * (rh * rh)) - (0.00035 * rh) * tf) - 0.483199 * rh;
}

// Reads the five surface fields in their order and checks them against the grid.
struct SurfaceInputs {
    SharedField t2, q2, psfc, u10, v10;
    SurfaceWeather view() const { return {*t2, *q2, *psfc, *u10, *v10}; }
};

Result<SurfaceInputs> read_surface(const TavrelFile& f, std::uint64_t t, const GridSize& g) {
    SurfaceInputs in;
    // Each field is sized against the column count, and its file name labels any mismatch.
    TAVREL_TRY(in.t2, sized(f.t2(t), g.columns, "T2"));
    TAVREL_TRY(in.q2, sized(f.q2(t), g.columns, "Q2"));
    TAVREL_TRY(in.psfc, sized(f.psfc(t), g.columns, "PSFC"));
    TAVREL_TRY(in.u10, sized(f.u10(t), g.columns, "U10"));
    TAVREL_TRY(in.v10, sized(f.v10(t), g.columns, "V10"));
    return in;
}

// The per-column function is a template argument, so one reader and loop serve both surface
// indices.
template <double (*Point)(const SurfaceWeather&, std::size_t)>
Result<Values> surface_index(const TavrelFile& f, std::uint64_t t) {
    TAVREL_TRY(const GridSize g, grid_size(f));
    TAVREL_TRY(const SurfaceInputs in, read_surface(f, t, g));
    const SurfaceWeather fields = in.view();
    return parallel_map<double>(g.columns, no_scratch,
                                [&](NoScratch, std::size_t c) { return Point(fields, c); });
}

// The temperatures at 950 and 850 hPa and the dewpoint at 850 hPa, linear in pressure within
// the last pair of levels with p[k] ≥ target > p[k+1]; each stays 0 where no pair brackets it
// (over high ground, for the fixed levels).
struct HainesLevels {
    double t950 = 0.0, t850 = 0.0, td850 = 0.0;
};

// For target 950 between p0 = 1000 and p1 = 900, the fraction is 0.5, so the interpolated value is
// midway between t1 and t0.
double bracket_fraction(double target, double p_lower, double p_upper) {
    return (target - p_upper) / (p_lower - p_upper);
}

HainesLevels haines_levels(std::span<const double> p, std::span<const double> tc,
                           std::span<const double> qv, const GridSize& g, std::size_t c) {
    HainesLevels out;
    // Each bracketing pair overwrites the one before it, so the last pair wins. With fewer than
    // two levels nothing is set, and k + 1 < nz cannot underflow when nz is 0.
    for (std::size_t k = 0; k + 1 < g.nz; ++k) {
        const double p0 = level(p, g, c, k), p1 = level(p, g, c, k + 1);
        const double t0 = level(tc, g, c, k), t1 = level(tc, g, c, k + 1);
        if (p0 >= 950.0 && p1 < 950.0) {
            out.t950 = t1 + (t0 - t1) * bracket_fraction(950.0, p0, p1);
        }
        if (p0 >= 850.0 && p1 < 850.0) {
            const double f = bracket_fraction(850.0, p0, p1);
            const double q0 = level(qv, g, c, k), q1 = level(qv, g, c, k + 1);
            out.t850 = t1 + (t0 - t1) * f;
            const double q850 = q1 + (q0 - q1) * f;
            // The dewpoint comes from the mixing ratio interpolated to 850 hPa, not from
            // interpolated dewpoints.
            out.td850 = thermo::dewpoint_from_qvapor(850.0, q850, thermo::DewpointForm::Ratio);
        }
    }
    return out;
}

// Term of 1, 2 or 3 for a difference against two thresholds; NaN gives 3.
double haines_term(double difference, double low, double high) {
    // NaN fails both comparisons and so lands in the top term.
    if (difference <= low) return 1.0;
    if (difference <= high) return 2.0;
    return 3.0;
}

double haines_column(std::span<const double> p, std::span<const double> tc,
                     std::span<const double> qv, const GridSize& g, std::size_t c) {
    const HainesLevels lv = haines_levels(p, tc, qv, g, c);
    // The sum runs from 2 to 6. For example, t950 = 20 and t850 = 14 give a difference of 6, term
    // 2; t850 − td850 = 14 − 4 = 10 gives term 3, so the total is 5.
    return haines_term(lv.t950 - lv.t850, 3.0, 7.0) + haines_term(lv.t850 - lv.td850, 5.0, 9.0);
}

}  // namespace

double fosberg_point(const SurfaceWeather& fields, std::size_t c) {
    const SurfaceAir air = surface_air(fields, c);
    // RH is clamped to [0, 100] while a NaN passes through.
    const double rh = clamp_keep_nan((air.e / air.es) * 100.0, 0.0, 100.0);
    const double tf = ((air.t * 9.0) / 5.0) + 32.0;
    const double emc = equilibrium_moisture(rh, tf);
    // Converts m/s to mph at 0.44704 m/s per mph.
    const double wind_mph = air.speed / 0.44704;
    const double m = floor_at(emc / 30.0, 0.0);
    // For m = 0.2, eta is 1 − 0.4 + 0.06 − 0.004 = 0.656.
    const double eta = ((1.0 - 2.0 * m) + 1.5 * (m * m)) - 0.5 * ((m * m) * m);
    // For 10 mph and eta 0.656, √101 · 0.656 · 10 / 3 ≈ 21.98, then clamped to [0, 100].
    const double fwi = ((std::sqrt(1.0 + wind_mph * wind_mph) * eta) * 10.0) / 3.0;
    return clamp_keep_nan(fwi, 0.0, 100.0);
}

double hot_dry_windy_point(const SurfaceWeather& fields, std::size_t c) {
    const SurfaceAir air = surface_air(fields, c);
    // Wind speed in m/s times the vapour pressure deficit in hPa, with the deficit floored at 0.
    // For 10 m/s, es = 30 and e = 12, this gives 180.
    return air.speed * floor_at(air.es - air.e, 0.0);
}

Result<Values> compute_fosberg(const TavrelFile& f, std::uint64_t t, const ComputeOptions&) {
    return surface_index<fosberg_point>(f, t);
}

Result<Values> compute_hdw(const TavrelFile& f, std::uint64_t t, const ComputeOptions&) {
    return surface_index<hot_dry_windy_point>(f, t);
}

Result<Values> compute_haines(const TavrelFile& f, std::uint64_t t, const ComputeOptions&) {
    // The grid size comes first so each level field is checked against nz·nx·ny points.
    TAVREL_TRY(const GridSize g, grid_size(f));
    f.prefetch(t, {BaseField::Pressure, BaseField::Theta, BaseField::Qvapor});
    TAVREL_TRY(SharedField p, sized(f.pressure_hpa(t), g.points, "P and PB"));
    TAVREL_TRY(SharedField tc, sized(f.temp_c(t), g.points, "T"));
    TAVREL_TRY(SharedField qv, sized(f.qvapor(t), g.points, "QVAPOR"));
    return parallel_map<double>(g.columns, no_scratch, [&](NoScratch, std::size_t c) {
        return haines_column(*p, *tc, *qv, g, c);
    });
}

}  // namespace tavrel
