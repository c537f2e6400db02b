/*
 * Computes two shear measures per column for one time: the effective bulk wind difference and the
 * bulk Richardson number. Both read the destaggered level winds, heights above ground and 10-m
 * winds into ProfileFields, which checks them against the grid. Each column's wind profile is
 * built into a scratch profile that is reused by each piece of the pool's loop. EBWD takes one
 * effective layer per column and compares the wind at the layer base with the wind halfway to the
 * equilibrium level. BRI divides surface-based CAPE by half the square of the difference between
 * the 0–6 km and 0–500 m pressure-weighted mean winds.
 */
#include "compute/ebwd_brn.hpp"

#include <algorithm>
#include <cmath>

#include "buffers.hpp"
#include "compute/cape.hpp"
#include "compute/effective.hpp"
#include "compute/grid_inputs.hpp"
#include "compute/parcel_inputs.hpp"
#include "file.hpp"
#include "pool.hpp"
#include "winds/column_profile.hpp"

namespace tavrel {

namespace {

using Values = std::vector<double>;
using winds::Wind;

// The grid-relative level winds, heights and 10-m winds of the column profiles, checked
// against the grid.
struct ProfileFields {
    SharedField u, v, z, u10, v10;
    // nz levels over ncols = nx·ny columns; the level fields are indexed c + k·ncols.
    std::size_t nz = 0, ncols = 0;

    // Column c's 10-m wind is passed as its surface point; c must be below ncols, which the size
    // checks guard.
    void fill(std::size_t c, winds::WindProfile& profile) const {
        winds::column_wind_profile(*u, *v, *z, (*u10)[c], (*v10)[c], nz, ncols, c, profile);
    }
};

// The file variables of the soundings and the profiles, read at once.
void prefetch_inputs(const TavrelFile& f, std::uint64_t t) {
    f.prefetch(t, {BaseField::Pressure, BaseField::Theta, BaseField::Qvapor, BaseField::Geopt,
                   BaseField::Terrain, BaseField::Psfc, BaseField::T2, BaseField::Q2, BaseField::U,
                   BaseField::V, BaseField::U10, BaseField::V10});
}

Result<ProfileFields> read_profile_fields(const TavrelFile& f, std::uint64_t t) {
    ProfileFields p;
    TAVREL_TRY(p.u, f.u_destag(t));
    TAVREL_TRY(p.v, f.v_destag(t));
    TAVREL_TRY(p.z, f.height_agl(t));
    TAVREL_TRY(p.u10, f.u10(t));
    TAVREL_TRY(p.v10, f.v10(t));
    p.nz = f.nz();
    p.ncols = f.nx() * f.ny();
    // The level fields are checked against nz·ncols and the 10-m fields against ncols before any
    // column indexes them.
    const std::size_t points = p.nz * p.ncols;
    TAVREL_CHECK(check_size(*p.u, points, "U"));
    TAVREL_CHECK(check_size(*p.v, points, "V"));
    TAVREL_CHECK(check_size(*p.z, points, "PH and PHB"));
    TAVREL_CHECK(check_size(*p.u10, p.ncols, "U10"));
    TAVREL_CHECK(check_size(*p.v10, p.ncols, "V10"));
    return p;
}

// The magnitude of the vector difference. For a = (10, 0) and b = (4, 8), this is √(36 + 64) = 10.
double wind_difference(Wind a, Wind b) {
    const double du = a.u - b.u;
    const double dv = a.v - b.v;
    return std::sqrt(du * du + dv * dv);
}

// The EBWD of one column whose layer is already found.
double ebwd_column(const ProfileFields& f, winds::WindProfile& profile,
                   const thermo::EffectiveLayer& layer, std::size_t c) {
    const double el = layer.el_height;
    const double base = layer.base_height;
    // Status 1 is the only case with a usable equilibrium level. The negated comparison also
    // returns 0 when either height is NaN.
    if (layer.status != 1 || !(el > base)) return 0.0;
    // Worked example: a base of 200 m and an EL of 10200 m put mid at 5200 m.
    const double mid = (el - base) * 0.5 + base;
    // With el above base, mid can only reach base when half the gap is lost in the floating-point
    // addition.
    if (mid <= base) return 0.0;
    // The profile is filled only after the early returns, so columns without a layer skip the
    // interpolation work.
    f.fill(c, profile);
    const Wind at_base = winds::interp_wind_at_height(profile.u, profile.v, profile.z, base);
    const Wind at_mid = winds::interp_wind_at_height(profile.u, profile.v, profile.z, mid);
    return wind_difference(at_mid, at_base);
}

// A profile with the pressure (hPa) of each point: PSFC at the surface point.
struct PressureProfile {
    winds::WindProfile wind;
    Values p;
};

// The bulk Richardson number's shear of one column: 0–6 km against 0–500 m mean wind.
double brn_shear_column(const ProfileFields& f, std::span<const double> p_hpa,
                        std::span<const double> psfc, PressureProfile& s, std::size_t c) {
    f.fill(c, s.wind);
    // The first point is PSFC converted from Pa to hPa, to pair with the profile's surface point.
    // The next nz points are the column's level pressures, already in hPa, in level order.
    s.p.assign(1, psfc[c] / 100.0);
    for (std::size_t k = 0; k < f.nz; ++k) s.p.push_back(p_hpa[c + k * f.ncols]);
    const winds::WindProfile& w = s.wind;
    // Both mean winds start at the surface; only their depths differ, 500 m and 6000 m.
    const Wind low = winds::pw_mean_wind_from_surface(w.u, w.v, w.z, s.p, 500.0);
    const Wind deep = winds::pw_mean_wind_from_surface(w.u, w.v, w.z, s.p, 6000.0);
    return wind_difference(deep, low);
}

}  // namespace

Result<Values> ebwd_over_layers(const TavrelFile& file, std::uint64_t t,
                                std::span<const thermo::EffectiveLayer> layers) {
    TAVREL_TRY(const ProfileFields f, read_profile_fields(file, t));
    // One layer per column is required, since layers[c] is indexed by column.
    require(layers.size() == f.ncols, "effective layers of another grid");
    return parallel_map<double>(
        f.ncols, [] { return winds::WindProfile{}; },
        [&](winds::WindProfile& profile, std::size_t c) {
            return ebwd_column(f, profile, layers[c], c);
        });
}

Result<Values> compute_ebwd(const TavrelFile& file, std::uint64_t t,
                            const ComputeOptions& options) {
    // The prefetch covers both effective_layers' reads and read_profile_fields' reads of the same
    // time.
    prefetch_inputs(file, t);
    TAVREL_TRY(const std::vector<thermo::EffectiveLayer> layers,
               effective_layers(file, t, options));
    return ebwd_over_layers(file, t, layers);
}

Values bri_values(std::span<const double> cape, std::span<const double> shear) {
    const std::size_t n = std::min(cape.size(), shear.size());
    Values out = field_buffer(n);
    for (std::size_t c = 0; c < n; ++c) {
        // d is ½·S². For S = 10 m/s, d is 50, so a CAPE of 1000 J/kg gives 20. A shear below about
        // 0.447 m/s puts d under 0.1 and gives 0.
        const double d = (shear[c] * 0.5) * shear[c];
        out[c] = d > 0.1 ? cape[c] / d : 0.0;
    }
    return out;
}

Result<Values> compute_bri(const TavrelFile& file, std::uint64_t t, const ComputeOptions& options) {
    prefetch_inputs(file, t);
    // Pressures are read in Pa for the parcel CAPE and again in hPa for the shear's pressure
    // weights.
    TAVREL_TRY(const ColumnFields levels, read_column_fields(file, t, PressureUnit::Pascal));
    TAVREL_TRY(const ColumnFields hpa, read_column_fields(file, t, PressureUnit::Hectopascal));
    TAVREL_TRY(const SurfaceFields sfc, read_surface_fields(file, t, options));
    TAVREL_TRY(const ProfileFields f, read_profile_fields(file, t));
    // A surface-based parcel ("sb") is lifted over the whole grid; only its CAPE is kept.
    const Values cape =
        parcel_grid(*levels.pressure, *levels.temperature, *levels.qvapor, *levels.height,
                    *sfc.psfc, sfc.t2, sfc.q2, file.nx(), file.ny(), f.nz, "sb")
            .cape;
    const Values shear = parallel_map<double>(
        f.ncols, [] { return PressureProfile{}; },
        [&](PressureProfile& s, std::size_t c) {
            return brn_shear_column(f, *hpa.pressure, *sfc.psfc, s, c);
        });
    return bri_values(cape, shear);
}

}  // namespace tavrel
