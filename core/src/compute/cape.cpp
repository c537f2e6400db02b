/*
 * Computes parcel quantities (CAPE, CIN, LCL, LFC and EL heights) over the model grid. Each entry
 * reads the 3-D column fields and, where needed, the 2-m surface fields, and wraps them as spans.
 * It hands one body per column to the pool through parallel_map, with a ParcelScratch made per
 * piece of work and refilled for each column. Column bodies gather a column's levels, derive
 * dewpoints and lift a parcel with the thermo routines; split turns the results into four grids.
 * The spans borrow the read fields, which the entries' locals keep alive until the map returns.
 */
#include "compute/cape.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "buffers.hpp"
#include "compute/parcel_inputs.hpp"
#include "file.hpp"
#include "grid.hpp"
#include "pool.hpp"
#include "text.hpp"
#include "thermo/formulas.hpp"
#include "thermo/parcel.hpp"

namespace tavrel {

namespace {

using Values = std::vector<double>;
using Span = std::span<const double>;
using thermo::DewpointForm;
using thermo::ParcelResult;
using thermo::ParcelType;

// Depths passed to the parcel routines for the mixed-layer and most-unstable parcels.
constexpr double ML_DEPTH = 100.0;  // hPa
constexpr double MU_DEPTH = 300.0;  // hPa

// One column's levels, refilled for every column a piece of work takes.
struct ParcelScratch {
    // Cleared and refilled per column, so one allocation serves every column a worker takes.
    Values pressure, temperature, qvapor, height, dewpoint;
    thermo::ParcelWork work;
};

ParcelScratch new_parcel_scratch(std::size_t nz) {
    ParcelScratch s;
    for (Values* v : {&s.pressure, &s.temperature, &s.qvapor, &s.height, &s.dewpoint}) {
        // A capacity of nz + 1 means gathering a column's nz levels never reallocates.
        v->reserve(nz + 1);
    }
    return s;
}

// The 3-D inputs as plain views, for the pool's workers.
struct Columns {
    // Level k of column c is at c + k·ncols: with ncols 100, level 3 of column 7 is index 307.
    Span pressure, temperature, qvapor, height;
    std::size_t nz, ncols;
    // When set, gather divides pressures by 100 so the thermo code sees hPa.
    bool pressure_in_pa;
};

struct Surface {
    Span psfc, t2, q2;
};

// The spans point into f's shared fields; f must outlive the result.
Columns view_of(const ColumnFields& f, PressureUnit unit) {
    return {*f.pressure,
            *f.temperature,
            *f.qvapor,
            *f.height,
            f.nz,
            f.ncols,
            unit == PressureUnit::Pascal};
}

Surface view_of(const SurfaceFields& f) { return {*f.psfc, f.t2, f.q2}; }

// Copies the nz levels of column c (pressure in hPa) and their dewpoints.
void gather(ParcelScratch& s, const Columns& g, std::size_t c, DewpointForm form) {
    s.pressure.clear();
    s.temperature.clear();
    s.qvapor.clear();
    s.height.clear();
    s.dewpoint.clear();
    for (std::size_t k = 0; k < g.nz; ++k) {
        const std::size_t at = c + k * g.ncols;
        // 85000 Pa becomes 850 hPa.
        const double p = g.pressure_in_pa ? g.pressure[at] / 100.0 : g.pressure[at];
        s.pressure.push_back(p);
        s.temperature.push_back(g.temperature[at]);
        s.qvapor.push_back(g.qvapor[at]);
        s.height.push_back(g.height[at]);
    }
    // Dewpoints are taken from the hPa pressures just gathered.
    for (std::size_t k = 0; k < g.nz; ++k) {
        s.dewpoint.push_back(thermo::dewpoint_from_qvapor(s.pressure[k], s.qvapor[k], form));
    }
}

// The surface point of column c: PSFC in hPa, T2 in °C and the dewpoint of Q2; with `capped`
// the dewpoint is held at the temperature (a NaN dewpoint becomes the temperature).
thermo::ParcelOrigin surface_point(const Surface& s, std::size_t c, bool capped) {
    // 101325 Pa gives 1013.25 hPa and 300 K gives 26.85 °C.
    const double p = s.psfc[c] / 100.0;
    const double t = s.t2[c] - 273.15;
    double td = thermo::dewpoint_from_qvapor(p, s.q2[c], DewpointForm::VaporPressure);
    if (capped && (std::isnan(td) || t < td)) td = t;
    return {p, t, td};
}

ParcelResult lift_surface_parcel(ParcelScratch& s, thermo::ParcelOrigin start, ParcelType type,
                                 std::optional<double> top_m) {
    return thermo::parcel_cape_cin(s.work, s.pressure, s.temperature, s.dewpoint, s.height,
                                   start.pressure, start.temperature, start.dewpoint, type,
                                   ML_DEPTH, MU_DEPTH, top_m);
}

// The per-column body of parcel_grid: levels bottom-up whatever their storage order.
ParcelResult parcel_column(ParcelScratch& s, const Columns& g, const Surface& sfc, std::size_t c,
                           ParcelType type) {
    gather(s, g, c, DewpointForm::VaporPressure);
    // A column whose last level has a higher pressure than its first is stored top-down and is
    // flipped; qvapor stays unflipped because only pressure, temperature, dewpoint and height
    // reach the lift.
    if (g.nz > 1 && s.pressure.back() > s.pressure.front()) {
        std::reverse(s.pressure.begin(), s.pressure.end());
        std::reverse(s.temperature.begin(), s.temperature.end());
        std::reverse(s.dewpoint.begin(), s.dewpoint.end());
        std::reverse(s.height.begin(), s.height.end());
    }
    // Uncapped surface dewpoint and no height limit.
    return lift_surface_parcel(s, surface_point(sfc, c, false), type, std::nullopt);
}

// The column body of the top_m path: ratio-form dewpoints, storage order kept.
ParcelResult capped_column(ParcelScratch& s, const Columns& g, const Surface& sfc, std::size_t c,
                           ParcelType type, double top_m) {
    // Unlike parcel_column, no reordering is done and the surface dewpoint is capped at T2.
    gather(s, g, c, DewpointForm::Ratio);
    return lift_surface_parcel(s, surface_point(sfc, c, true), type, top_m);
}

// Scatters each column's result into four ncols-long grids, in column order.
ParcelFields split(const std::vector<ParcelResult>& results) {
    ParcelFields out;
    for (Values* v : {&out.cape, &out.cin, &out.lcl_height, &out.lfc_height}) {
        *v = field_buffer(results.size());
    }
    for (std::size_t c = 0; c < results.size(); ++c) {
        out.cape[c] = results[c].cape;
        out.cin[c] = results[c].cin;
        out.lcl_height[c] = results[c].lcl_height;
        out.lfc_height[c] = results[c].lfc_height;
    }
    return out;
}

// Runs body(scratch, c) over every column on the pool, one scratch per piece of work.
template <class Body>
std::vector<ParcelResult> map_columns(std::size_t nz, std::size_t ncols, Body body) {
    return parallel_map<ParcelResult>(
        ncols, [nz] { return new_parcel_scratch(nz); }, body);
}

ParcelFields grid_of(const Columns& g, const Surface& sfc, ParcelType type) {
    return split(map_columns(g.nz, g.ncols, [&](ParcelScratch& s, std::size_t c) {
        return parcel_column(s, g, sfc, c, type);
    }));
}

// The lower-cased parcel_type option, or the default.
std::string parcel_type_text(const ComputeOptions& options, const char* fallback) {
    // Lower-casing lets "ML" select the same parcel as "ml".
    return options.parcel_type ? to_lower_full(*options.parcel_type) : std::string(fallback);
}

// Pressures are read in Pa and converted per column. Without top_m every column takes the
// uncapped, bottom-up parcel_column path. With top_m, capped_column's ratio-form dewpoints and
// capped surface point are used instead.
Result<ParcelFields> cape_cin_grid(const TavrelFile& file, std::uint64_t t, std::string_view type,
                                   const ComputeOptions& options) {
    // A failed read returns its error before any column is lifted.
    TAVREL_TRY(const ColumnFields columns, read_column_fields(file, t, PressureUnit::Pascal));
    TAVREL_TRY(const SurfaceFields surface, read_surface_fields(file, t, options));
    const Columns g = view_of(columns, PressureUnit::Pascal);
    const Surface sfc = view_of(surface);
    const ParcelType parcel = thermo::parcel_type_from(type);
    if (!options.top_m) return grid_of(g, sfc, parcel);
    const double top_m = *options.top_m;
    return split(map_columns(g.nz, g.ncols, [&](ParcelScratch& s, std::size_t c) {
        return capped_column(s, g, sfc, c, parcel, top_m);
    }));
}

// A caller's parcel given in Pa or K is brought to hPa and °C on its own; the column stays.
thermo::ParcelOrigin custom_parcel(const ComputeOptions& options) {
    double p = *options.parcel_pressure;
    double t = *options.parcel_temperature;
    double td = *options.parcel_dewpoint;
    // Values above the thresholds are taken as Pa or K: 85000 becomes 850 hPa and 300 becomes
    // 26.85 °C, while 950 and 25 pass unchanged.
    if (p > 2000.0) p = p / 100.0;
    if (t > 150.0) t = t - 273.15;
    if (td > 150.0) td = td - 273.15;
    return {p, t, td};
}

// The column body of the custom parcel: the levels at or above the parcel's pressure.
ParcelResult custom_column(ParcelScratch& s, const Columns& g, std::size_t c,
                           thermo::ParcelOrigin parcel, std::optional<double> top_m) {
    gather(s, g, c, DewpointForm::Ratio);
    std::size_t kept = 0;
    for (std::size_t k = 0; k < g.nz; ++k) {
        // Kept levels are compacted to the front in storage order; the negated test also drops NaN
        // pressures. Stale values past kept remain, so the spans below take only the first kept.
        if (!(s.pressure[k] <= parcel.pressure)) continue;
        s.pressure[kept] = s.pressure[k];
        s.temperature[kept] = s.temperature[k];
        s.dewpoint[kept] = s.dewpoint[k];
        s.height[kept] = s.height[k];
        ++kept;
    }
    // Fewer than two levels at or above the parcel give an all-zero result.
    if (kept < 2) return {0.0, 0.0, 0.0, 0.0};
    const auto first = [kept](const Values& v) { return Span(v).first(kept); };
    // The parcel origin comes from the options, with the type fixed to SurfaceBased and top_m
    // passed through.
    return thermo::lift_parcel(s.work, first(s.pressure), first(s.temperature), first(s.dewpoint),
                               first(s.height), parcel, ParcelType::SurfaceBased, ML_DEPTH,
                               MU_DEPTH, top_m);
}

Result<ParcelFields> cape_cin_configurable(const TavrelFile& file, std::uint64_t t,
                                           const ComputeOptions& options) {
    // A custom parcel needs all three of pressure, temperature and dewpoint; otherwise the
    // parcel_type option, default sb, picks a grid parcel.
    if (!(options.parcel_pressure && options.parcel_temperature && options.parcel_dewpoint)) {
        return cape_cin_grid(file, t, parcel_type_text(options, "sb"), options);
    }
    // Here pressures are read in hPa, so gather does no conversion.
    TAVREL_TRY(const ColumnFields columns, read_column_fields(file, t, PressureUnit::Hectopascal));
    const Columns g = view_of(columns, PressureUnit::Hectopascal);
    const thermo::ParcelOrigin parcel = custom_parcel(options);
    const std::optional<double> top_m = options.top_m;
    return split(map_columns(g.nz, g.ncols, [&](ParcelScratch& s, std::size_t c) {
        return custom_column(s, g, c, parcel, top_m);
    }));
}

// The EL height of column c, or 0 without an EL. The scratch holds the surface point and then
// the levels.
double el_column(ParcelScratch& s, const Columns& g, const Surface& sfc, std::size_t c,
                 ParcelType type) {
    gather(s, g, c, DewpointForm::Ratio);
    const thermo::ParcelOrigin surface = surface_point(sfc, c, true);
    // The work vectors start with the surface point, so mixed-layer and most-unstable selection
    // sees it ahead of the column levels.
    s.work.pressure.assign(1, surface.pressure);
    s.work.temperature.assign(1, surface.temperature);
    s.work.dewpoint.assign(1, surface.dewpoint);
    thermo::ParcelOrigin parcel = surface;
    // A surface-based parcel is the capped surface point itself; other types choose theirs from
    // the surface point plus every level.
    if (type != ParcelType::SurfaceBased) {
        Values& p = s.work.pressure;
        Values& t = s.work.temperature;
        Values& td = s.work.dewpoint;
        p.insert(p.end(), s.pressure.begin(), s.pressure.end());
        t.insert(t.end(), s.temperature.begin(), s.temperature.end());
        td.insert(td.end(), s.dewpoint.begin(), s.dewpoint.end());
        parcel = type == ParcelType::MixedLayer ? thermo::mixed_layer_parcel(p, t, td, ML_DEPTH)
                                                : thermo::most_unstable_parcel(p, t, td, MU_DEPTH);
    }
    // The EL profile: the parcel, then every level above it.
    s.work.pressure.assign(1, parcel.pressure);
    s.work.temperature.assign(1, parcel.temperature);
    s.work.dewpoint.assign(1, parcel.dewpoint);
    for (std::size_t k = 0; k < g.nz; ++k) {
        // Only levels with pressure strictly below the parcel's are added; NaN pressures fail the
        // test and are dropped.
        if (!(s.pressure[k] < parcel.pressure)) continue;
        s.work.pressure.push_back(s.pressure[k]);
        s.work.temperature.push_back(s.temperature[k]);
        s.work.dewpoint.push_back(s.dewpoint[k]);
    }
    // Only the parcel point remains: with no level above it there is no EL.
    if (s.work.pressure.size() < 2) return 0.0;
    const auto el = thermo::find_el(s.work.pressure, s.work.temperature, s.work.dewpoint);
    // A missing EL and a non-positive EL pressure both give 0.
    if (!el || !(el->pressure > 0.0)) return 0.0;
    // The EL pressure is turned into a height by interpolating over the whole gathered column.
    return thermo::interp_at_pressure(el->pressure, s.pressure, s.height);
}

using Field = std::vector<double> ParcelFields::*;

// Errors pass through; on success the chosen grid is moved out and the rest are dropped.
Result<Values> one_field(Result<ParcelFields> fields, Field which) {
    if (!fields.ok()) return std::move(fields).error();
    return std::move(fields.value().*which);
}

Result<Values> grid_field(const TavrelFile& file, std::uint64_t t, const ComputeOptions& options,
                          std::string_view type, Field which) {
    return one_field(cape_cin_grid(file, t, type, options), which);
}

}  // namespace

// Grid entry on caller-supplied spans: pressure in Pa, the uncapped bottom-up path, and no height
// limit.
ParcelFields parcel_grid(Span pressure_pa, Span temp_c, Span qvapor, Span height_agl, Span psfc,
                         Span t2, Span q2, std::size_t nx, std::size_t ny, std::size_t nz,
                         std::string_view parcel_type) {
    const std::size_t ncols = grid_count(ny, nx);
    const std::size_t points = grid_count(nz, ny, nx);
    // require rejects spans shorter than the 3-D or 2-D grid counts before any view is built.
    require(pressure_pa.size() >= points && temp_c.size() >= points && qvapor.size() >= points &&
                height_agl.size() >= points,
            "parcel_grid: 3-D field shorter than its grid");
    require(psfc.size() >= ncols && t2.size() >= ncols && q2.size() >= ncols,
            "parcel_grid: 2-D field shorter than its grid");
    const Columns g{pressure_pa, temp_c, qvapor, height_agl, nz, ncols, true};
    return grid_of(g, {psfc, t2, q2}, thermo::parcel_type_from(parcel_type));
}

// The sb, ml and mu entries fix their parcel type and ignore parcel_type, but top_m in o still
// selects the capped path.
Result<Values> compute_sbcape(const TavrelFile& f, std::uint64_t t, const ComputeOptions& o) {
    return grid_field(f, t, o, "sb", &ParcelFields::cape);
}
Result<Values> compute_sbcin(const TavrelFile& f, std::uint64_t t, const ComputeOptions& o) {
    return grid_field(f, t, o, "sb", &ParcelFields::cin);
}
Result<Values> compute_mlcape(const TavrelFile& f, std::uint64_t t, const ComputeOptions& o) {
    return grid_field(f, t, o, "ml", &ParcelFields::cape);
}
Result<Values> compute_mlcin(const TavrelFile& f, std::uint64_t t, const ComputeOptions& o) {
    return grid_field(f, t, o, "ml", &ParcelFields::cin);
}
Result<Values> compute_mucape(const TavrelFile& f, std::uint64_t t, const ComputeOptions& o) {
    return grid_field(f, t, o, "mu", &ParcelFields::cape);
}
Result<Values> compute_mucin(const TavrelFile& f, std::uint64_t t, const ComputeOptions& o) {
    return grid_field(f, t, o, "mu", &ParcelFields::cin);
}
// LCL and LFC follow parcel_type, default sb.
Result<Values> compute_lcl(const TavrelFile& f, std::uint64_t t, const ComputeOptions& o) {
    return grid_field(f, t, o, parcel_type_text(o, "sb"), &ParcelFields::lcl_height);
}
Result<Values> compute_lfc(const TavrelFile& f, std::uint64_t t, const ComputeOptions& o) {
    return grid_field(f, t, o, parcel_type_text(o, "sb"), &ParcelFields::lfc_height);
}

// Packs CAPE, CIN, LCL and LFC back to back with ml as the default type: for 10000 columns the
// result has 40000 values and CIN starts at index 10000.
Result<Values> compute_cape2d(const TavrelFile& f, std::uint64_t t, const ComputeOptions& o) {
    TAVREL_TRY(ParcelFields fields, cape_cin_grid(f, t, parcel_type_text(o, "ml"), o));
    const std::size_t n = fields.cape.size();
    Values out = field_buffer(4 * n);
    std::size_t at = 0;
    for (const Values* v : {&fields.cape, &fields.cin, &fields.lcl_height, &fields.lfc_height}) {
        std::copy(v->begin(), v->end(), out.begin() + static_cast<std::ptrdiff_t>(at));
        at += n;
    }
    return out;
}

// CAPE and CIN honour a custom parcel from the options before falling back to the grid parcels.
Result<Values> compute_cape(const TavrelFile& f, std::uint64_t t, const ComputeOptions& o) {
    return one_field(cape_cin_configurable(f, t, o), &ParcelFields::cape);
}
Result<Values> compute_cin(const TavrelFile& f, std::uint64_t t, const ComputeOptions& o) {
    return one_field(cape_cin_configurable(f, t, o), &ParcelFields::cin);
}

Result<Values> compute_el(const TavrelFile& f, std::uint64_t t, const ComputeOptions& o) {
    TAVREL_TRY(const ColumnFields columns, read_column_fields(f, t, PressureUnit::Hectopascal));
    // The EL's surface point uses the stored 2-m fields, never lake-filled ones.
    TAVREL_TRY(const SurfaceFields surface, read_surface_fields(f, t, ComputeOptions{}));
    const Columns g = view_of(columns, PressureUnit::Hectopascal);
    const Surface sfc = view_of(surface);
    const ParcelType type = thermo::parcel_type_from(parcel_type_text(o, "sb"));
    // One EL height per column, in column order.
    return parallel_map<double>(
        g.ncols, [&] { return new_parcel_scratch(g.nz); },
        [&](ParcelScratch& s, std::size_t c) { return el_column(s, g, sfc, c, type); });
}

Result<Values> compute_cape3d(const TavrelFile& f, std::uint64_t t, const ComputeOptions&) {
    TAVREL_TRY(const ColumnFields columns, read_column_fields(f, t, PressureUnit::Hectopascal));
    const Columns g = view_of(columns, PressureUnit::Hectopascal);
    const std::size_t points = g.nz * g.ncols;
    // Dewpoints once per point rather than once per parcel that passes through it.
    Values dewpoint = field_buffer(points);
    // NoScratch: each point needs no working storage, only its pressure and qvapor.
    parallel_map_into(std::span<double>(dewpoint), no_scratch, [&](NoScratch&, std::size_t i) {
        return thermo::dewpoint_from_qvapor(g.pressure[i], g.qvapor[i], DewpointForm::Ratio);
    });
    // Point (d, c) lifts level d of column c through the levels above it; the top level and a
    // single-level grid stay 0.
    Values out = field_buffer(points);
    parallel_map_into(
        std::span<double>(out), [&] { return new_parcel_scratch(g.nz); },
        [&](ParcelScratch& s, std::size_t i) {
            // i = d·ncols + c: with ncols 100, i 305 is level 3 of column 5.
            const std::size_t d = i / g.ncols, c = i % g.ncols;
            if (d + 1 >= g.nz) return 0.0;
            s.pressure.clear();
            s.temperature.clear();
            s.dewpoint.clear();
            s.height.clear();
            // Levels d to nz−1 in storage order, using the precomputed dewpoints; the result lands
            // at the same index i as point (d, c).
            for (std::size_t k = d; k < g.nz; ++k) {
                const std::size_t at = c + k * g.ncols;
                s.pressure.push_back(g.pressure[at]);
                s.temperature.push_back(g.temperature[at]);
                s.dewpoint.push_back(dewpoint[at]);
                s.height.push_back(g.height[at]);
            }
            // Level d itself is the parcel origin, and only CAPE is kept.
            return lift_surface_parcel(s, {s.pressure[0], s.temperature[0], s.dewpoint[0]},
                                       ParcelType::SurfaceBased, std::nullopt)
                .cape;
        });
    return out;
}

}  // namespace tavrel
