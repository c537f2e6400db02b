/*
 * Computes lapse rates over pressure or height layers, and the freezing and wet-bulb-zero heights,
 * column by column. compute_lapse_rate first reads only the fields the layer kind needs and wraps
 * them as spans in LapseFields. Each column then gets a LevelColumn, whose helpers interpolate
 * temperature (and height, for pressure) at the layer's two bounds. The fixed-layer entries clone
 * the options, set the bounds and defer to compute_lapse_rate. The two level diagnostics scan each
 * column upward for the first sign change from non-negative to negative.
 */
#include "compute/lapse_rates.hpp"

#include <cmath>
#include <limits>

#include "elementwise.hpp"
#include "file.hpp"
#include "pool.hpp"
#include "thermo/formulas.hpp"

namespace tavrel {

namespace {

using Values = std::vector<double>;
constexpr double NAN_VALUE = std::numeric_limits<double>::quiet_NaN();

// Virtual temperature (°C) of T (°C) with mixing ratio q (kg/kg, negative taken as 0).
double virtual_temperature(double t, double q) {
    // For example, T = 20 °C and q = 0.01 give 1.0061 · 293.15 − 273.15 ≈ 21.79 °C.
    return (1.0 + 0.61 * floor_at(q, 0.0)) * (t + 273.15) - 273.15;
}

// −ΔT / Δ (°C/km) over a layer Δ km thick; 0.0 for a layer of 10 m or less (or NaN).
double rate_over(double t_bottom, double t_top, double depth_km) {
    // The negated test also sends NaN to 0.0. Temperature falling with height gives a positive
    // rate: 20 °C at the bottom and 10 °C at the top over 2 km give 5 °C/km.
    if (!(depth_km > 0.01)) return 0.0;
    return -(t_top - t_bottom) / depth_km;
}

// The fields of compute_lapse_rate, held while the columns run.
struct LapseInputs {
    // The shared fields are held here so that the spans in LapseFields stay valid while the
    // columns run.
    SharedField temp_c, height_agl, qvapor, pressure_hpa;
    Values t2_c, q2;
};

bool starts_at_surface(const ComputeOptions& options) {
    // The 10 m threshold matches the one in temp_at_height_agl, so T2 is read exactly when a bound
    // below 10 m can use it.
    return !options.bottom_m || *options.bottom_m < 10.0;
}

Result<LapseInputs> read_lapse_inputs(const TavrelFile& f, std::uint64_t t,
                                      const ComputeOptions& options, bool use_virtual,
                                      bool pressure_layer, const GridSize& g) {
    LapseInputs in;
    f.prefetch(t, {BaseField::Theta, BaseField::Pressure, BaseField::Geopt, BaseField::Terrain});
    TAVREL_TRY(in.temp_c, sized(f.temp_c(t), g.points, "T"));
    TAVREL_TRY(in.height_agl, sized(f.height_agl(t), g.points, "PH and PHB"));
    if (use_virtual) {
        TAVREL_TRY(in.qvapor, sized(f.qvapor(t), g.points, "QVAPOR"));
    }
    // A pressure layer needs only pressure; the 2-m fields are read only for a height layer that
    // starts at the surface.
    if (pressure_layer) {
        TAVREL_TRY(in.pressure_hpa, sized(f.pressure_hpa(t), g.points, "P and PB"));
    } else if (starts_at_surface(options)) {
        TAVREL_TRY(in.t2_c, f.t2_with_options(t, options));
        TAVREL_CHECK(check_size(in.t2_c, g.columns, "T2"));
        // T2 arrives in K and is turned into °C in place, the unit that every level temperature
        // uses.
        for (double& v : in.t2_c) v = v - 273.15;
        if (use_virtual) {
            TAVREL_TRY(in.q2, f.q2_with_options(t, options));
            TAVREL_CHECK(check_size(in.q2, g.columns, "Q2"));
        }
    }
    return in;
}

std::span<const double> view(const SharedField& field) {
    // A field that was not read stays null and becomes an empty span.
    return field ? std::span<const double>(*field) : std::span<const double>();
}

// Height (m AGL) of the lowest crossing from value(k) ≥ 0 to value(k + 1) < 0, linear in
// height; 0.0 when there is none. A NaN value never crosses.
template <class Value>
double zero_crossing_height(Value value, std::span<const double> z, const GridSize& g,
                            std::size_t c) {
    if (g.nz < 2) return 0.0;
    double lower = value(0);
    for (std::size_t k = 0; k + 1 < g.nz; ++k) {
        const double upper = value(k + 1);
        // A NaN on either side fails both comparisons, so it never counts as a crossing. A value
        // of exactly 0 counts as above. For example, lower = 2 at 1000 m and upper = −2 at 1400 m
        // give 1000 + 400 · (−2)/(−4) = 1200 m.
        if (lower >= 0.0 && upper < 0.0) {
            const double z0 = level(z, g, c, k), z1 = level(z, g, c, k + 1);
            return z0 + ((z1 - z0) * (0.0 - lower)) / (upper - lower);
        }
        // The upper value is carried down as the next lower, so each level's value is computed
        // only once.
        lower = upper;
    }
    return 0.0;
}

}  // namespace

double LevelColumn::temperature(std::size_t k) const {
    const double t = level(fields.temp_c, grid, c, k);
    // The qvapor span is filled only when use_virtual is set, so it is read only then.
    return fields.use_virtual ? virtual_temperature(t, level(fields.qvapor, grid, c, k)) : t;
}

double LevelColumn::surface_temperature() const {
    // t2_c is filled only for a surface-based height layer; temp_at_height_agl checks that before
    // calling here.
    const double t = fields.t2_c[c];
    return fields.use_virtual ? virtual_temperature(t, fields.q2[c]) : t;
}

TempHeight temp_height_at_pressure(const LevelColumn& column, double p) {
    const GridSize& g = column.grid;
    // A column with no levels gives a NaN temperature and height.
    if (g.nz == 0) return {NAN_VALUE, NAN_VALUE};
    const auto pressure = [&](std::size_t k) {
        return level(column.fields.pressure_hpa, g, column.c, k);
    };
    const auto height = [&](std::size_t k) {
        return level(column.fields.height_agl, g, column.c, k);
    };
    for (std::size_t k = 1; k < g.nz; ++k) {
        const double upper = pressure(k), lower = pressure(k - 1);
        // Pressure falls as k rises. f is 0 at the upper level and 1 at the lower one: for lower =
        // 750, upper = 650 and p = 700, f = 0.5, the midpoint.
        if (upper < p && p <= lower) {
            const double f = (p - upper) / (lower - upper);
            const double t_upper = column.temperature(k), z_upper = height(k);
            return {t_upper + (column.temperature(k - 1) - t_upper) * f,
                    z_upper + (height(k - 1) - z_upper) * f};
        }
    }
    // A layer reaching the model top ends at the top level, not at the ground.
    const std::size_t top = g.nz - 1;
    if (p <= pressure(top)) return {column.temperature(top), height(top)};
    // This covers p above the lowest level's pressure (below the ground) and a NaN p, which fails
    // every comparison.
    return {column.temperature(0), height(0)};
}

double temp_at_height_agl(const LevelColumn& column, double h) {
    const GridSize& g = column.grid;
    // Below 10 m the 2-m temperature is used when it was read; otherwise the lookup falls through
    // to the model levels.
    if (h < 10.0 && !column.fields.t2_c.empty()) return column.surface_temperature();
    if (g.nz == 0) return NAN_VALUE;
    const auto height = [&](std::size_t k) {
        return level(column.fields.height_agl, g, column.c, k);
    };
    // A height at or below the lowest level takes that level's value, without extrapolating.
    if (h <= height(0)) return column.temperature(0);
    for (std::size_t k = 1; k < g.nz; ++k) {
        const double z1 = height(k);
        if (h <= z1) {
            const double z0 = height(k - 1);
            // For example, z0 = 500, z1 = 1500 and h = 1000 give f = 0.5, the mean of the two
            // level temperatures.
            const double f = (h - z0) / (z1 - z0);
            const double t0 = column.temperature(k - 1);
            return t0 + (column.temperature(k) - t0) * f;
        }
    }
    return column.temperature(g.nz - 1);
}

Result<Values> compute_lapse_rate(const TavrelFile& f, std::uint64_t t,
                                  const ComputeOptions& options) {
    const bool use_virtual = options.use_virtual.value_or(false);
    // Either pressure bound alone chooses a pressure layer; the missing bound takes its default
    // (700 or 500 hPa).
    const bool pressure_layer = options.bottom_p || options.top_p;
    TAVREL_TRY(const GridSize g, grid_size(f));
    TAVREL_TRY(const LapseInputs in,
               read_lapse_inputs(f, t, options, use_virtual, pressure_layer, g));
    const LapseFields fields{
        view(in.temp_c), view(in.height_agl), view(in.qvapor), view(in.pressure_hpa), in.t2_c,
        in.q2,           use_virtual};
    if (pressure_layer) {
        const double bottom = options.bottom_p.value_or(700.0);
        const double top = options.top_p.value_or(500.0);
        return parallel_map<double>(g.columns, no_scratch, [&](NoScratch, std::size_t c) {
            const LevelColumn column{fields, g, c};
            const TempHeight b = temp_height_at_pressure(column, bottom);
            const TempHeight u = temp_height_at_pressure(column, top);
            // The depth comes from the interpolated heights, taken as an absolute value so that
            // its sign never flips. For example, 10 °C at 3000 m and −10 °C at 5600 m give 20 /
            // 2.6 ≈ 7.69 °C/km.
            return rate_over(b.temperature, u.temperature, std::fabs(u.height - b.height) / 1000.0);
        });
    }
    const double bottom = options.bottom_m.value_or(0.0);
    const double top = options.top_m.value_or(3000.0);
    // The depth comes from the requested bounds, so a top no more than 10 m above the bottom gives
    // 0.0 in every column.
    const double depth_km = (top - bottom) / 1000.0;
    return parallel_map<double>(g.columns, no_scratch, [&](NoScratch, std::size_t c) {
        if (!(depth_km > 0.01)) return 0.0;
        const LevelColumn column{fields, g, c};
        return rate_over(temp_at_height_agl(column, bottom), temp_at_height_agl(column, top),
                         depth_km);
    });
}

Result<Values> compute_lapse_rate_0_3km(const TavrelFile& f, std::uint64_t t,
                                        const ComputeOptions& options) {
    // The options are cloned so the caller's copy is left unchanged; settings such as use_virtual
    // still pass through.
    ComputeOptions layer = options.clone();
    layer.bottom_m = 0.0;
    layer.top_m = 3000.0;
    // Pressure bounds meant for another entry must not turn this into a pressure layer.
    layer.bottom_p.reset();
    layer.top_p.reset();
    return compute_lapse_rate(f, t, layer);
}

Result<Values> compute_lapse_rate_700_500(const TavrelFile& f, std::uint64_t t,
                                          const ComputeOptions& options) {
    ComputeOptions layer = options.clone();
    // With both pressure bounds set, compute_lapse_rate takes the pressure branch and ignores any
    // height bounds in the options.
    layer.bottom_p = 700.0;
    layer.top_p = 500.0;
    return compute_lapse_rate(f, t, layer);
}

Result<Values> compute_freezing_level(const TavrelFile& f, std::uint64_t t, const ComputeOptions&) {
    TAVREL_TRY(const GridSize g, grid_size(f));
    f.prefetch(t, {BaseField::Theta, BaseField::Pressure, BaseField::Geopt, BaseField::Terrain});
    TAVREL_TRY(SharedField tc, sized(f.temp_c(t), g.points, "T"));
    TAVREL_TRY(SharedField z, sized(f.height_agl(t), g.points, "PH and PHB"));
    return parallel_map<double>(g.columns, no_scratch, [&](NoScratch, std::size_t c) {
        // The value scanned at each level is the temperature in °C.
        return zero_crossing_height([&](std::size_t k) { return level(*tc, g, c, k); }, *z, g, c);
    });
}

Result<Values> compute_wet_bulb_0(const TavrelFile& f, std::uint64_t t, const ComputeOptions&) {
    TAVREL_TRY(const GridSize g, grid_size(f));
    f.prefetch(t, {BaseField::Pressure, BaseField::Theta, BaseField::Qvapor, BaseField::Geopt,
                   BaseField::Terrain});
    TAVREL_TRY(SharedField p, sized(f.pressure_hpa(t), g.points, "P and PB"));
    TAVREL_TRY(SharedField tc, sized(f.temp_c(t), g.points, "T"));
    TAVREL_TRY(SharedField qv, sized(f.qvapor(t), g.points, "QVAPOR"));
    TAVREL_TRY(SharedField z, sized(f.height_agl(t), g.points, "PH and PHB"));
    return parallel_map<double>(g.columns, no_scratch, [&](NoScratch, std::size_t c) {
        // The wet bulb is worked out per level from pressure, temperature and QVAPOR, then scanned
        // just like the temperature.
        const auto wet_bulb = [&](std::size_t k) {
            return thermo::wet_bulb_from_qvapor(level(*p, g, c, k), level(*tc, g, c, k),
                                                level(*qv, g, c, k));
        };
        return zero_crossing_height(wet_bulb, *z, g, c);
    });
}

}  // namespace tavrel
