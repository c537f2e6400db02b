/*
 * Reduces the lowest-level pressure of each column to sea level. compute_slp reads and size-checks
 * pressure, temperature, vapour and height, rejects grids with fewer than two levels and runs
 * sea_level_pressure_column on every column in parallel. The column routine finds the level
 * DEPTH_PA above the surface and interpolates height and virtual temperature there in log
 * pressure. It then extrapolates that temperature to the surface and sea level, applies a
 * warm-surface correction and returns the reduced pressure.
 */
#include "compute/sea_level_pressure.hpp"

#include <cmath>
#include <string>

#include "elementwise.hpp"
#include "file.hpp"
#include "pool.hpp"

namespace tavrel {

namespace {

constexpr double DEPTH_PA = 10000.0;
constexpr double T_WARM = 290.66;  // K

double virtual_temperature(double t, double q) { return t * (1.0 + 0.608 * floor_at(q, 0.0)); }

}  // namespace

double sea_level_pressure_column(const SlpFields& f, const GridSize& g, std::size_t c) {
    require(g.nz >= 2, "sea_level_pressure_column: need at least 2 levels");
    const auto p = [&](std::size_t k) { return level(f.pressure_pa, g, c, k); };
    const auto z = [&](std::size_t k) { return level(f.height_msl, g, c, k); };
    const auto tv = [&](std::size_t k) {
        return virtual_temperature(level(f.temp_k, g, c, k), level(f.qvapor, g, c, k));
    };
    const double p0 = p(0), z0 = z(0);
    const double pt = p0 - DEPTH_PA;
    // ku is the first level at least DEPTH_PA lighter than the surface, defaulting to the top
    // level. Level 0 never qualifies, so ku ≥ 1 and kl is a valid index.
    std::size_t ku = g.nz - 1;
    for (std::size_t k = 0; k < g.nz; ++k) {
        if (p0 - p(k) >= DEPTH_PA) {
            ku = k;
            break;
        }
    }
    const std::size_t kl = ku - 1;
    double za = 0.0, tva = 0.0;
    // Nearly equal pressures would make the log difference near zero, so the upper level's values
    // are taken as they are.
    if (std::fabs(p(ku) - p(kl)) < 1.0) {
        za = z(ku);
        tva = tv(ku);
    } else {
        const double log_kl = std::log(p(kl));
        // This is the fraction from kl to ku in ln p: p(kl) = 92000, p(ku) = 88000 and pt = 90000
        // give about 0.49.
        const double frac = (std::log(pt) - log_kl) / (std::log(p(ku)) - log_kl);
        za = z(kl) + frac * (z(ku) - z(kl));
        tva = tv(kl) + frac * (tv(ku) - tv(kl));
    }
    const double ts = tva * std::pow(p0 / pt, 0.1901630988786952);
    double t0 = tva + 0.0065 * za;
    // The correction for warm surfaces: the sea-level temperature of step 6 only picks the
    // branch.
    if (t0 >= T_WARM && ts <= T_WARM) {
        t0 = T_WARM;
    } else {
        // ts = 300 K gives t0 = 290.66 − 0.005·9.34² ≈ 290.22 K, and ts equal to T_WARM leaves t0
        // at T_WARM.
        t0 = (ts - T_WARM) * -0.005 * (ts - T_WARM) + T_WARM;
    }
    // The surface pressure is in Pa, and the factor 0.01 returns the result in hPa.
    return (p0 * std::exp((19.62 * z0) / (287.0 * (ts + t0)))) * 0.01;
}

Result<std::vector<double>> compute_slp(const TavrelFile& f, std::uint64_t t,
                                        const ComputeOptions&) {
    TAVREL_TRY(const GridSize g, grid_size(f));
    f.prefetch(t, {BaseField::Pressure, BaseField::Theta, BaseField::Qvapor, BaseField::Geopt});
    TAVREL_TRY(SharedField p, sized(f.pressure_pa(t), g.points, "P and PB"));
    TAVREL_TRY(SharedField tk, sized(f.temp(t), g.points, "T"));
    TAVREL_TRY(SharedField qv, sized(f.qvapor(t), g.points, "QVAPOR"));
    TAVREL_TRY(SharedField z, sized(f.height_msl(t), g.points, "PH and PHB"));
    // Checked here so a thin grid becomes a Compute error before the column routine's require is
    // reached.
    if (g.nz < 2) {
        return CoreError::Compute(
            "sea-level pressure needs at least 2 model levels, the file has " +
            std::to_string(g.nz));
    }
    const SlpFields fields{*p, *tk, *qv, *z};
    return parallel_map<double>(g.columns, no_scratch, [&](NoScratch, std::size_t c) {
        return sea_level_pressure_column(fields, g, c);
    });
}

}  // namespace tavrel
