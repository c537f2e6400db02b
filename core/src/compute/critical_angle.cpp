#include "compute/critical_angle.hpp"

#include <cmath>

#include "compute/wind_columns.hpp"
#include "elementwise.hpp"
#include "file.hpp"
#include "pool.hpp"
#include "winds/column_profile.hpp"
#include "winds/profile.hpp"

namespace tavrel {

namespace {

using winds::Wind;

// The angle (degrees) between two vectors; 0 when either is shorter than 1e-10.
double angle_between(Wind a, Wind b) {
    const double la = std::sqrt(a.u * a.u + a.v * a.v);
    const double lb = std::sqrt(b.u * b.u + b.v * b.v);
    if (la < 1e-10 || lb < 1e-10) return 0.0;
    const double x = (a.u * b.u + a.v * b.v) / (la * lb);
    return std::acos(clamp_keep_nan(x, -1.0, 1.0)) * 57.29577951308232;
}

double critical_angle_column(const ColumnWinds& winds, WindProfile& s, const StormMotion& motion,
                             std::size_t c) {
    winds.fill(c, s);
    Wind storm;
    if (motion.absent()) {
        storm = winds::bunkers_motion(s.u, s.v, s.z).right;
    } else {
        const auto [su, sv] = motion.at(c);
        storm = {su, sv};
    }
    const Wind surface{s.u[0], s.v[0]};
    const Wind at_500m = winds::interp_wind_at_height(s.u, s.v, s.z, 500.0);
    const Wind shear{at_500m.u - surface.u, at_500m.v - surface.v};
    // The air flows into the storm: storm motion less the ground wind.
    const Wind inflow{storm.u - surface.u, storm.v - surface.v};
    return angle_between(inflow, shear);
}

}  // namespace

Result<std::vector<double>> compute_critical_angle(const TavrelFile& file, std::uint64_t t,
                                                   const ComputeOptions& options) {
    file.prefetch(t, {BaseField::U, BaseField::V, BaseField::U10, BaseField::V10,
                      BaseField::Sinalpha, BaseField::Cosalpha, BaseField::Geopt,
                      BaseField::Terrain});
    // The level and 10-m winds are read before the angles that rotate them, then the heights.
    WindReads reads;
    TAVREL_CHECK(read_grid_winds(file, t, reads));
    TAVREL_CHECK(read_10m_winds(file, t, reads));
    TAVREL_CHECK(read_angles_and_heights(file, t, reads));
    TAVREL_TRY(const ColumnWinds winds, ColumnWinds::make(file, reads, false));
    TAVREL_CHECK(check_storm_motion(options.storm_motion, winds.ncols()));
    // Columns are independent and each writes its own slot: the pool keeps the results.
    return parallel_map<double>(
        winds.ncols(), [&] { return winds.new_profile(); },
        [&](WindProfile& s, std::size_t c) {
            return critical_angle_column(winds, s, options.storm_motion, c);
        });
}

}  // namespace tavrel
