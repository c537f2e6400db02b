/*
 * Element-wise meteorological variables for one time index t. Plain entries copy a cached
 * SharedField, so callers own their values. Derived entries first prefetch the base fields they
 * need, then read them through TAVREL_TRY, which returns the first error. They then combine the
 * fields point by point with elementwise. The 2-m entries take T2 and Q2 from the options-aware
 * readers, which already return owned vectors.
 */
#include "compute/basic.hpp"

#include <cmath>

#include "buffers.hpp"
#include "elementwise.hpp"
#include "file.hpp"

namespace tavrel {

namespace {

using Values = std::vector<double>;

// Virtual temperature with the moisture floored at 0.
double virtual_temperature(double t, double qv) {
    const double q = floor_at(qv, 0.0);
    // Tv = T(1 + 0.61q): T 300 K with q 0.01 gives 301.83 K.
    return ((q * 0.61) + 1.0) * t;
}

// Dewpoint (°C) from pressure (hPa) and mixing ratio, the floor on e / 6.112.
double dewpoint(double p, double qv) {
    const double q = floor_at(qv, 1e-10);
    // Vapour pressure in hPa: p 1000 with q 0.01 gives e 15.82, r 2.589, ln 0.951 and a dewpoint
    // of 13.85 °C. The 1e-10 floors keep the logarithm finite for dry or negative moisture.
    const double e = (p * q) / (q + 0.622);
    const double r = e / 6.112;
    const double l = std::log(floor_at(r, 1e-10));
    return (l * 243.5) / (17.67 - l);
}

// Relative humidity (%) from vapour pressure and temperature (°C).
double relative_humidity(double e, double tc) {
    // Saturation pressure, 6.112 hPa at 0 °C; tc 20 gives about 23.37 hPa.
    const double es = std::exp((tc * 17.67) / (tc + 243.5)) * 6.112;
    // Supersaturation reads as 100 and negative ratios as 0; NaN passes through.
    return clamp_keep_nan((e / es) * 100.0, 0.0, 100.0);
}

double rh_value(double p, double tc, double qv) {
    const double q = floor_at(qv, 0.0);
    const double e = (p * q) / (q + 0.622);
    return relative_humidity(e, tc);
}

double rh2m_value(double t2, double q2, double psfc) {
    const double tc = t2 - 273.15;
    // PSFC arrives in Pa and becomes hPa; unlike in rh_value, Q2 is not floored here.
    const double e = ((psfc / 100.0) * q2) / (q2 + 0.622);
    return relative_humidity(e, tc);
}

double omega_value(double w, double p, double t, double qv) {
    const double q = floor_at(qv, 0.0);
    // Density is p / (287.058·Tv), then omega = −ρ g w: p 100000 Pa, Tv 300 K and w 1 m/s give
    // about −11.39.
    const double d = (((q * 0.61) + 1.0) * t) * 287.058;
    return ((p / d) * -9.80665) * w;
}

// The copy entries hand out their own values, never the cached field.
Result<Values> copy_of(Result<SharedField> field) {
    // An error passes through unchanged; the copy is made by field_copy, which also hints huge
    // pages for large fields.
    if (!field.ok()) return std::move(field).error();
    return field_copy(*field.value());
}

}  // namespace

// Options are ignored by every copy entry; only the 2-m entries pass them on.
Result<Values> compute_pressure(const TavrelFile& f, std::uint64_t t, const ComputeOptions&) {
    return copy_of(f.pressure_hpa(t));
}
Result<Values> compute_pres(const TavrelFile& f, std::uint64_t t, const ComputeOptions&) {
    return copy_of(f.pressure_pa(t));
}
Result<Values> compute_height(const TavrelFile& f, std::uint64_t t, const ComputeOptions&) {
    return copy_of(f.height_msl(t));
}
Result<Values> compute_height_agl(const TavrelFile& f, std::uint64_t t, const ComputeOptions&) {
    return copy_of(f.height_agl(t));
}
Result<Values> compute_geopt(const TavrelFile& f, std::uint64_t t, const ComputeOptions&) {
    return copy_of(f.geopt(t));
}
Result<Values> compute_terrain(const TavrelFile& f, std::uint64_t t, const ComputeOptions&) {
    return copy_of(f.terrain(t));
}
Result<Values> compute_temp(const TavrelFile& f, std::uint64_t t, const ComputeOptions&) {
    return copy_of(f.temp(t));
}
Result<Values> compute_tc(const TavrelFile& f, std::uint64_t t, const ComputeOptions&) {
    return copy_of(f.temp_c(t));
}
Result<Values> compute_theta(const TavrelFile& f, std::uint64_t t, const ComputeOptions&) {
    return copy_of(f.theta(t));
}
Result<Values> compute_ua(const TavrelFile& f, std::uint64_t t, const ComputeOptions&) {
    return copy_of(f.u_destag(t));
}
Result<Values> compute_va(const TavrelFile& f, std::uint64_t t, const ComputeOptions&) {
    return copy_of(f.v_destag(t));
}
Result<Values> compute_wa(const TavrelFile& f, std::uint64_t t, const ComputeOptions&) {
    return copy_of(f.w_destag(t));
}
Result<Values> compute_lat(const TavrelFile& f, std::uint64_t t, const ComputeOptions&) {
    return copy_of(f.xlat(t));
}
Result<Values> compute_lon(const TavrelFile& f, std::uint64_t t, const ComputeOptions&) {
    return copy_of(f.xlong(t));
}
Result<Values> compute_mixing_ratio(const TavrelFile& f, std::uint64_t t, const ComputeOptions&) {
    return copy_of(f.qvapor(t));
}

// Returns the options-aware T2 as it is, with no copy step, since it is already owned.
Result<Values> compute_t2(const TavrelFile& f, std::uint64_t t, const ComputeOptions& options) {
    return f.t2_with_options(t, options);
}

Result<Values> compute_tv2m(const TavrelFile& f, std::uint64_t t, const ComputeOptions& options) {
    TAVREL_TRY(Values t2, f.t2_with_options(t, options));
    TAVREL_TRY(Values q2, f.q2_with_options(t, options));
    // t2 and q2 are owned vectors, so they are passed directly without dereferencing.
    return elementwise(virtual_temperature, t2, q2);
}

Result<Values> compute_tv(const TavrelFile& f, std::uint64_t t, const ComputeOptions&) {
    // The prefetch result is not checked; any failure shows up in the reads below.
    f.prefetch(t, {BaseField::Theta, BaseField::Pressure, BaseField::Qvapor});
    TAVREL_TRY(SharedField tk, f.temp(t));
    TAVREL_TRY(SharedField qv, f.qvapor(t));
    return elementwise(virtual_temperature, *tk, *qv);
}

Result<Values> compute_td(const TavrelFile& f, std::uint64_t t, const ComputeOptions&) {
    f.prefetch(t, {BaseField::Pressure, BaseField::Qvapor});
    TAVREL_TRY(SharedField p, f.pressure_hpa(t));
    TAVREL_TRY(SharedField qv, f.qvapor(t));
    return elementwise(dewpoint, *p, *qv);
}

Result<Values> compute_rh(const TavrelFile& f, std::uint64_t t, const ComputeOptions&) {
    f.prefetch(t, {BaseField::Pressure, BaseField::Theta, BaseField::Qvapor});
    TAVREL_TRY(SharedField p, f.pressure_hpa(t));
    TAVREL_TRY(SharedField tc, f.temp_c(t));
    TAVREL_TRY(SharedField qv, f.qvapor(t));
    // Pressure in hPa and temperature in °C, the units rh_value and relative_humidity work in.
    return elementwise(rh_value, *p, *tc, *qv);
}

Result<Values> compute_omega(const TavrelFile& f, std::uint64_t t, const ComputeOptions&) {
    f.prefetch(t, {BaseField::W, BaseField::Pressure, BaseField::Theta, BaseField::Qvapor});
    TAVREL_TRY(SharedField w, f.w_destag(t));
    TAVREL_TRY(SharedField p, f.pressure_pa(t));
    TAVREL_TRY(SharedField tk, f.temp(t));
    TAVREL_TRY(SharedField qv, f.qvapor(t));
    return elementwise(omega_value, *w, *p, *tk, *qv);
}

Result<Values> compute_rh2m(const TavrelFile& f, std::uint64_t t, const ComputeOptions& options) {
    TAVREL_TRY(Values t2, f.t2_with_options(t, options));
    TAVREL_TRY(Values q2, f.q2_with_options(t, options));
    TAVREL_TRY(SharedField psfc, f.psfc(t));
    return elementwise(rh2m_value, t2, q2, *psfc);
}

Result<Values> compute_dp2m(const TavrelFile& f, std::uint64_t t, const ComputeOptions& options) {
    TAVREL_TRY(Values q2, f.q2_with_options(t, options));
    TAVREL_TRY(SharedField psfc, f.psfc(t));
    // PSFC is divided by 100 to give the hPa that dewpoint takes.
    return elementwise([](double q, double ps) { return dewpoint(ps / 100.0, q); }, q2, *psfc);
}

Result<Values> compute_specific_humidity(const TavrelFile& f, std::uint64_t t,
                                         const ComputeOptions&) {
    TAVREL_TRY(SharedField qv, f.qvapor(t));
    // q / (1 + q): a mixing ratio of 0.01 gives 0.0099.
    return elementwise([](double q) { return q / (q + 1.0); }, *qv);
}

}  // namespace tavrel
