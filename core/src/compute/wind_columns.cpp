/*
 * These functions check the options and inputs of the column wind diagnostics and read them into
 * one column profile at a time. A caller first prefetches the variables, then fills a WindReads,
 * either with read_level_winds or its two halves, plus read_10m_winds and, when needed, the
 * pressures. It then builds a ColumnWinds with make. After that each worker takes one scratch
 * profile from new_profile and calls fill for each column it handles. ColumnWinds keeps only spans
 * into the WindReads fields, so those fields must stay alive while it is in use.
 */
#include "compute/wind_columns.hpp"

#include <cmath>
#include <string>

#include "winds/earth.hpp"

namespace tavrel {

Result<void> check_storm_motion(const StormMotion& motion, std::size_t ncols) {
    const StormMotion::Fields* fields = motion.fields();
    // A motion without fields (a null pointer) needs no size check; otherwise both components must
    // have exactly one value per column, and the error reports both sizes.
    if (fields == nullptr || (fields->u.size() == ncols && fields->v.size() == ncols)) return {};
    return CoreError::InvalidParam("storm_motion fields hold " + std::to_string(fields->u.size()) +
                                   " and " + std::to_string(fields->v.size()) +
                                   " values where the grid has " + std::to_string(ncols) +
                                   " columns");
}

Result<double> height_option(const std::optional<double>& value, double fallback,
                             std::string_view name) {
    if (!value) return fallback;
    // Only a NaN is rejected; an infinite value, or a top below the bottom, is returned as given.
    if (std::isnan(*value)) return CoreError::InvalidParam(std::string(name) + " is NaN");
    return *value;
}

void prefetch_profile_winds(const TavrelFile& f, std::uint64_t t, bool with_pressure) {
    // The two lists differ only in Pressure and Psfc, so the same call serves profiles with and
    // without pressure.
    if (with_pressure) {
        f.prefetch(t, {BaseField::U, BaseField::V, BaseField::Sinalpha, BaseField::Cosalpha,
                       BaseField::Geopt, BaseField::Terrain, BaseField::Pressure, BaseField::Psfc,
                       BaseField::U10, BaseField::V10});
    } else {
        f.prefetch(t, {BaseField::U, BaseField::V, BaseField::Sinalpha, BaseField::Cosalpha,
                       BaseField::Geopt, BaseField::Terrain, BaseField::U10, BaseField::V10});
    }
}

Result<void> read_level_winds(const TavrelFile& f, std::uint64_t t, WindReads& r) {
    // The grid winds are read first; on an error the function returns at once, so reads may be
    // left partly filled.
    TAVREL_CHECK(read_grid_winds(f, t, r));
    return read_angles_and_heights(f, t, r);
}

Result<void> read_grid_winds(const TavrelFile& f, std::uint64_t t, WindReads& r) {
    TAVREL_TRY(r.u, f.u_destag(t));
    TAVREL_TRY(r.v, f.v_destag(t));
    return {};
}

Result<void> read_angles_and_heights(const TavrelFile& f, std::uint64_t t, WindReads& r) {
    TAVREL_TRY(r.sin_a, f.sinalpha(t));
    TAVREL_TRY(r.cos_a, f.cosalpha(t));
    TAVREL_TRY(r.z, f.height_agl(t));
    return {};
}

Result<void> read_10m_winds(const TavrelFile& f, std::uint64_t t, WindReads& r) {
    TAVREL_TRY(r.u10, f.u10(t));
    TAVREL_TRY(r.v10, f.v10(t));
    return {};
}

Result<ColumnWinds> ColumnWinds::make(const TavrelFile& file, const WindReads& r,
                                      bool with_pressure) {
    // A null field is a fault in the caller's order of reads rather than in the file, so it throws
    // InternalFault instead of returning an error.
    require(r.u && r.v && r.sin_a && r.cos_a && r.z && r.u10 && r.v10 &&
                (!with_pressure || (r.p_pa && r.psfc)),
            "wind profiles from fields not read");
    Fields f{*r.u, *r.v, *r.z, *r.sin_a, *r.cos_a, *r.u10, *r.v10, {}, {}};
    if (with_pressure) {
        f.p_pa = *r.p_pa;
        f.psfc = *r.psfc;
    }
    const std::size_t ncols = file.nx() * file.ny();
    const std::size_t nz = file.nz();
    // Rejected before the size checks: with nz = 0 the level fields would pass as empty and every
    // profile would hold only the 10-m point.
    if (nz == 0) return CoreError::DimMismatch("wind profiles of a grid without levels");
    // For nx = 3, ny = 2, nz = 4: ncols = 6 and each level field must hold exactly 24 values.
    const std::size_t points = ncols * nz;
    TAVREL_CHECK(check_size(f.u, points, "U (destaggered)"));
    TAVREL_CHECK(check_size(f.v, points, "V (destaggered)"));
    TAVREL_CHECK(check_size(f.z, points, "height above ground"));
    TAVREL_CHECK(check_size(f.sin_a, ncols, "SINALPHA"));
    TAVREL_CHECK(check_size(f.cos_a, ncols, "COSALPHA"));
    TAVREL_CHECK(check_size(f.u10, ncols, "U10"));
    TAVREL_CHECK(check_size(f.v10, ncols, "V10"));
    if (with_pressure) {
        TAVREL_CHECK(check_size(f.p_pa, points, "pressure"));
        TAVREL_CHECK(check_size(f.psfc, ncols, "PSFC"));
    }
    return ColumnWinds(f, ncols, nz);
}

WindProfile ColumnWinds::new_profile() const {
    const std::size_t n = levels();
    // An empty PSFC span means make ran without pressure, so p stays empty and fill then skips the
    // pressures; for nz = 4 the other three vectors hold 5 points each.
    const std::size_t np = f_.psfc.empty() ? 0 : n;
    return {std::vector<double>(n), std::vector<double>(n), std::vector<double>(n),
            std::vector<double>(np)};
}

void ColumnWinds::fill(std::size_t c, WindProfile& out) const {
    require(c < ncols_ && out.z.size() == levels(), "wind profile outside the grid");
    const double s = f_.sin_a[c];
    const double co = f_.cos_a[c];
    out.u[0] = winds::earth_u(f_.u10[c], f_.v10[c], s, co);
    out.v[0] = winds::earth_v(f_.u10[c], f_.v10[c], s, co);
    out.z[0] = 0.0;
    for (std::size_t k = 0; k < nz_; ++k) {
        // Level k of column c in the [nz][ny][nx] layout: with ncols = 6, c = 2 and k = 3 give i =
        // 20.
        const std::size_t i = c + k * ncols_;
        out.u[k + 1] = winds::earth_u(f_.u[i], f_.v[i], s, co);
        out.v[k + 1] = winds::earth_v(f_.u[i], f_.v[i], s, co);
        out.z[k + 1] = f_.z[i];
    }
    if (out.p.empty()) return;
    // Pa divided by 100 gives hPa: a PSFC of 101325 Pa becomes 1013.25.
    out.p[0] = f_.psfc[c] / 100.0;
    // In hPa as the pressure_hpa field holds it, without a second field of the grid's size.
    for (std::size_t k = 0; k < nz_; ++k) out.p[k + 1] = f_.p_pa[c + k * ncols_] / 100.0;
}

}  // namespace tavrel
