/*
 * Derives per-column storm motions, mean winds and bulk shear from the model wind profile.
 * bunkers_grid and compute_mean_wind read level and 10-m winds into a ColumnWinds. They fill a
 * per-worker WindProfile for each column in parallel and pass its u, v and z to the winds library.
 * The bulk-shear path reads destaggered U and V and height above ground, checks their sizes and
 * interpolates each column at the bottom and top heights. Two-component results come back as one
 * vector holding every u value, followed by every v value.
 */
#include "compute/storm_motion.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "buffers.hpp"
#include "compute/wind_columns.hpp"
#include "file.hpp"
#include "pool.hpp"
#include "winds/profile.hpp"

namespace tavrel {

namespace {

using Values = std::vector<double>;

Result<WindReads> read_profile_winds(const TavrelFile& f, std::uint64_t t) {
    // Prefetch first so the level and 10-m reads that follow work from loaded fields; a failure in
    // either read returns its error.
    prefetch_profile_winds(f, t, false);
    WindReads reads;
    TAVREL_CHECK(read_level_winds(f, t, reads));
    TAVREL_CHECK(read_10m_winds(f, t, reads));
    return reads;
}

// u arrives by value, so a moved-in buffer is reused and v is appended to it: n columns give 2n
// values, u first, then v.
Values two_fields(Values u, const Values& v) {
    u.insert(u.end(), v.begin(), v.end());
    return u;
}

// A height option that must be a finite number.
Result<double> finite_height(const std::optional<double>& value, double fallback,
                             std::string_view name) {
    TAVREL_TRY(const double h, height_option(value, fallback, name));
    // An infinite height gets its own InvalidParam error after height_option has applied the
    // fallback.
    if (std::isinf(h)) return CoreError::InvalidParam(std::string(name) + " is infinite");
    return h;
}

struct Shear {
    std::vector<double> u, v, z;
};

double bulk_shear_column(std::span<const double> u, std::span<const double> v,
                         std::span<const double> z, std::size_t ncols, std::size_t nz,
                         double bottom, double top, Shear& s, std::size_t c) {
    // Gathers column c into the scratch vectors, which must hold nz entries each; level k sits at
    // c + k·ncols.
    for (std::size_t k = 0; k < nz; ++k) {
        s.u[k] = u[c + k * ncols];
        s.v[k] = v[c + k * ncols];
        s.z[k] = z[c + k * ncols];
    }
    // Columns stored top-down are flipped so heights ascend for the interpolation, and all three
    // vectors flip together to stay aligned.
    if (nz >= 2 && s.z.front() > s.z.back()) {
        std::reverse(s.u.begin(), s.u.end());
        std::reverse(s.v.begin(), s.v.end());
        std::reverse(s.z.begin(), s.z.end());
    }
    const double du = winds::interp_linear_clamped(top, s.z, s.u) -
                      winds::interp_linear_clamped(bottom, s.z, s.u);
    const double dv = winds::interp_linear_clamped(top, s.z, s.v) -
                      winds::interp_linear_clamped(bottom, s.z, s.v);
    // This is the magnitude of the vector difference, so swapping bottom and top gives the same
    // shear.
    return std::sqrt(du * du + dv * dv);
}

}  // namespace

Result<BunkersFields> bunkers_grid(const TavrelFile& f, std::uint64_t t) {
    TAVREL_TRY(const WindReads reads, read_profile_winds(f, t));
    TAVREL_TRY(const ColumnWinds winds, ColumnWinds::make(f, reads, false));
    const std::size_t n = winds.ncols();
    // Each worker gets its own profile from new_profile and reuses it for every column it fills.
    const std::vector<winds::BunkersMotion> motions = parallel_map<winds::BunkersMotion>(
        n, [&] { return winds.new_profile(); },
        [&](WindProfile& s, std::size_t c) {
            winds.fill(c, s);
            return winds::bunkers_motion(s.u, s.v, s.z);
        });
    BunkersFields out{field_buffer(n), field_buffer(n), field_buffer(n),
                      field_buffer(n), field_buffer(n), field_buffer(n)};
    // A serial scatter of the per-column motions into six field buffers.
    for (std::size_t c = 0; c < n; ++c) {
        const winds::BunkersMotion& m = motions[c];
        out.right_u[c] = m.right.u;
        out.right_v[c] = m.right.v;
        out.left_u[c] = m.left.u;
        out.left_v[c] = m.left.v;
        out.mean_u[c] = m.mean.u;
        out.mean_v[c] = m.mean.v;
    }
    return out;
}

std::vector<double> bulk_shear_grid(std::span<const double> u, std::span<const double> v,
                                    std::span<const double> z, std::size_t nx, std::size_t ny,
                                    std::size_t nz, double bottom, double top) {
    const std::size_t ncols = nx * ny;
    // The require compares with ≥, so longer fields pass, and only the first ncols·nz values are
    // read.
    require(u.size() >= ncols * nz && v.size() >= ncols * nz && z.size() >= ncols * nz,
            "bulk shear: fields shorter than the grid");
    Values out = field_buffer(ncols);
    parallel_map_into(
        std::span<double>(out),
        [&] {
            // One scratch set of size nz per worker, so bulk_shear_column itself does not
            // allocate.
            return Shear{Values(nz), Values(nz), Values(nz)};
        },
        [&](Shear& s, std::size_t c) {
            return bulk_shear_column(u, v, z, ncols, nz, bottom, top, s, c);
        });
    return out;
}

Result<Values> bulk_shear_between(const TavrelFile& f, std::uint64_t t, double bottom, double top) {
    f.prefetch(t, {BaseField::U, BaseField::V, BaseField::Geopt, BaseField::Terrain});
    TAVREL_TRY(SharedField u, f.u_destag(t));
    TAVREL_TRY(SharedField v, f.v_destag(t));
    TAVREL_TRY(SharedField z, f.height_agl(t));
    // The expected size comes from the file's own dimensions, and the checks below make
    // bulk_shear_grid's require hold.
    const std::size_t points = f.nx() * f.ny() * f.nz();
    TAVREL_CHECK(check_size(*u, points, "U (destaggered)"));
    TAVREL_CHECK(check_size(*v, points, "V (destaggered)"));
    TAVREL_CHECK(check_size(*z, points, "height above ground"));
    return bulk_shear_grid(*u, *v, *z, f.nx(), f.ny(), f.nz(), bottom, top);
}

Result<Values> compute_bunkers_rm(const TavrelFile& f, std::uint64_t t, const ComputeOptions&) {
    TAVREL_TRY(BunkersFields b, bunkers_grid(f, t));
    return two_fields(std::move(b.right_u), b.right_v);
}
Result<Values> compute_bunkers_lm(const TavrelFile& f, std::uint64_t t, const ComputeOptions&) {
    TAVREL_TRY(BunkersFields b, bunkers_grid(f, t));
    return two_fields(std::move(b.left_u), b.left_v);
}
Result<Values> compute_mean_wind_0_6km(const TavrelFile& f, std::uint64_t t,
                                       const ComputeOptions&) {
    TAVREL_TRY(BunkersFields b, bunkers_grid(f, t));
    return two_fields(std::move(b.mean_u), b.mean_v);
}

Result<Values> compute_mean_wind(const TavrelFile& f, std::uint64_t t,
                                 const ComputeOptions& options) {
    TAVREL_TRY(const double bottom, finite_height(options.bottom_m, 0.0, "bottom_m"));
    TAVREL_TRY(const double top, finite_height(options.top_m, 6000.0, "top_m"));
    TAVREL_TRY(const WindReads reads, read_profile_winds(f, t));
    TAVREL_TRY(const ColumnWinds winds, ColumnWinds::make(f, reads, false));
    const std::size_t n = winds.ncols();
    const std::vector<winds::Wind> means = parallel_map<winds::Wind>(
        n, [&] { return winds.new_profile(); },
        [&](WindProfile& s, std::size_t c) {
            winds.fill(c, s);
            // NaN heights at the top of a column leave its layer without an end.
            return winds::mean_wind_trapezoid(s.u, s.v, s.z, bottom, top)
                .value_or(winds::Wind{NAN, NAN});
        });
    // Every column's u comes first, then its v, in the same layout two_fields produces.
    Values out = field_buffer(2 * n);
    for (std::size_t c = 0; c < n; ++c) {
        out[c] = means[c].u;
        out[n + c] = means[c].v;
    }
    return out;
}

Result<Values> compute_bulk_shear(const TavrelFile& f, std::uint64_t t,
                                  const ComputeOptions& options) {
    // These heights pass through height_option alone, without the infinity check that
    // finite_height adds for compute_mean_wind.
    TAVREL_TRY(const double bottom, height_option(options.bottom_m, 0.0, "bottom_m"));
    TAVREL_TRY(const double top, height_option(options.top_m, 6000.0, "top_m"));
    return bulk_shear_between(f, t, bottom, top);
}
Result<Values> compute_shear_0_1km(const TavrelFile& f, std::uint64_t t, const ComputeOptions&) {
    return bulk_shear_between(f, t, 0.0, 1000.0);
}
Result<Values> compute_shear_0_6km(const TavrelFile& f, std::uint64_t t, const ComputeOptions&) {
    return bulk_shear_between(f, t, 0.0, 6000.0);
}

}  // namespace tavrel
