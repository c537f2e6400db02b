/*
 * Absolute and potential vorticity are built here level by level: for_each_vorticity_level takes
 * one model level of the destaggered winds at a time, hands it to the relative vorticity
 * derivative, and passes each ζ to a callback. The callbacks of compute_avo and compute_pvo then
 * write that level of a [nz][ny][nx] output. They add the Coriolis parameter, which is computed
 * once per column and reused on every level. compute_pvo also needs θ and pressure for the
 * vertical derivative.
 */
#include "compute/vorticity.hpp"

#include <cmath>
#include <span>

#include "buffers.hpp"
#include "file.hpp"
#include "winds/derivatives.hpp"

namespace tavrel {

namespace {

using Values = std::vector<double>;

// The Coriolis parameter 2Ω·sin(latitude) of every column (s⁻¹).
Values coriolis(std::span<const double> lat) {
    // One value per latitude passed in; both callers pass only the first ncols of XLAT, so f[c]
    // lines up with column c of every level.
    Values f = field_buffer(lat.size());
    for (std::size_t c = 0; c < lat.size(); ++c)
        f[c] = 1.45842318e-4 * std::sin(lat[c] * 0.017453292519943295);
    return f;
}

// Calls level(k, ζ of level k) for every model level, bottom first.
template <class Level>
void for_each_vorticity_level(const TavrelFile& file, const Values& u, const Values& v,
                              Level level) {
    const std::size_t nx = file.nx(), ny = file.ny(), nz = file.nz();
    const std::size_t ncols = nx * ny;
    // Checked before any subspan: a subspan past the end of a field would be undefined behaviour,
    // while this throws InternalFault with the text.
    require(u.size() >= nz * ncols && v.size() >= nz * ncols, "wind field shorter than the grid");
    const std::span<const double> us(u), vs(v);
    for (std::size_t k = 0; k < nz; ++k) {
        // A fresh ζ is made for each level, and the callback sees it only during its own call, so
        // a callback that keeps it must copy it.
        const Values zeta =
            winds::relative_vorticity(us.subspan(k * ncols, ncols), vs.subspan(k * ncols, ncols),
                                      nx, ny, file.dx(), file.dy());
        level(k, zeta);
    }
}

// ∂θ/∂p of level k of column c: one-sided at the bottom and top, centred between.
double dtheta_dp(const Values& theta, const Values& p, std::size_t c, std::size_t k, std::size_t nz,
                 std::size_t ncols) {
    // With nz = 3: k = 0 differences levels 1 and 0, k = 1 differences levels 2 and 0, and k = 2
    // differences levels 2 and 1; the divisor spans the same two levels, so the step length is the
    // same either way.
    const std::size_t lo = k == 0 ? 0 : k - 1;
    const std::size_t hi = k + 1 == nz ? k : k + 1;
    const std::size_t a = c + hi * ncols, b = c + lo * ncols;
    // .at throws std::out_of_range instead of reading past a short θ or pressure field; equal
    // pressures on the two levels divide to an infinity or NaN.
    return (theta.at(a) - theta.at(b)) / (p.at(a) - p.at(b));
}

}  // namespace

Result<Values> compute_avo(const TavrelFile& file, std::uint64_t t, const ComputeOptions&) {
    file.prefetch(t, {BaseField::U, BaseField::V, BaseField::Xlat});
    TAVREL_TRY(SharedField u, file.u_destag(t));
    TAVREL_TRY(SharedField v, file.v_destag(t));
    TAVREL_TRY(SharedField lat, file.xlat(t));
    const std::size_t ncols = file.nx() * file.ny();
    require(lat->size() >= ncols, "XLAT shorter than the grid");
    const Values f = coriolis(std::span<const double>(*lat).first(ncols));
    Values out = field_buffer(file.nz() * ncols);
    for_each_vorticity_level(file, *u, *v, [&](std::size_t k, const Values& zeta) {
        double* level = out.data() + k * ncols;
        for (std::size_t c = 0; c < ncols; ++c) level[c] = zeta[c] + f[c];
    });
    return out;
}

Result<Values> compute_pvo(const TavrelFile& file, std::uint64_t t, const ComputeOptions&) {
    file.prefetch(
        t, {BaseField::U, BaseField::V, BaseField::Theta, BaseField::Pressure, BaseField::Xlat});
    TAVREL_TRY(SharedField u, file.u_destag(t));
    TAVREL_TRY(SharedField v, file.v_destag(t));
    TAVREL_TRY(SharedField theta, file.theta(t));
    TAVREL_TRY(SharedField p, file.pressure_pa(t));
    TAVREL_TRY(SharedField lat, file.xlat(t));
    const std::size_t ncols = file.nx() * file.ny(), nz = file.nz();
    // A vertical difference needs two levels.
    if (nz == 1)
        return CoreError::Compute("pvo needs at least 2 model levels, the file has " +
                                  std::to_string(nz));
    require(lat->size() >= ncols, "XLAT shorter than the grid");
    const Values f = coriolis(std::span<const double>(*lat).first(ncols));
    Values out = field_buffer(nz * ncols);
    for_each_vorticity_level(file, *u, *v, [&](std::size_t k, const Values& zeta) {
        double* level = out.data() + k * ncols;
        for (std::size_t c = 0; c < ncols; ++c) {
            const double eta = f[c] + zeta[c];
            // η times −g times ∂θ/∂p, then scaled by 1e6; dtheta_dp chooses the neighbouring
            // levels itself from k and nz.
            level[c] = ((eta * -9.80665) * dtheta_dp(*theta, *p, c, k, nz, ncols)) * 1e6;
        }
    });
    return out;
}

}  // namespace tavrel
