/*
 * Computes storm-relative helicity for every column. srh_grid reads the level winds, pressure,
 * surface pressure and 10-m winds, builds ColumnWinds from them, then fills each column's profile
 * on the worker pool. Each pool piece gets one WindProfile scratch that it reuses for all of its
 * columns. Without a given storm motion, each column is measured against its own pressure-weighted
 * Bunkers right mover; otherwise against motion.at(c). compute_srh takes depth_m from the options,
 * while srh1 and srh3 fix the depth at 1000 m and SRH_DEFAULT_DEPTH_M.
 */
#include "compute/helicity.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include "buffers.hpp"
#include "compute/wind_columns.hpp"
#include "file.hpp"
#include "pool.hpp"
#include "winds/profile.hpp"

namespace tavrel {

namespace {

using Values = std::vector<double>;

// Helicity of one column against its own pressure-weighted Bunkers right mover. Heights that
// fall with the point index are turned over, so the integral starts at the lowest point.
double srh_bunkers_column(const ColumnWinds& winds, WindProfile& s, std::size_t c, double depth) {
    winds.fill(c, s);
    // With fewer than two points there is no layer to integrate, so the helicity is 0.
    if (s.z.size() < 2) return 0.0;
    // All four arrays are reversed together so each index still names the same point.
    if (s.z.front() > s.z.back()) {
        std::reverse(s.u.begin(), s.u.end());
        std::reverse(s.v.begin(), s.v.end());
        std::reverse(s.z.begin(), s.z.end());
        std::reverse(s.p.begin(), s.p.end());
    }
    const winds::Wind storm = winds::bunkers_motion_pressure_weighted(s.z, s.u, s.v, s.p);
    return winds::srh_to_depth(s.u, s.v, s.z, depth, storm.u, storm.v);
}

double srh_column_with_motion(const ColumnWinds& winds, WindProfile& s, std::size_t c, double depth,
                              const StormMotion& motion) {
    winds.fill(c, s);
    const auto [su, sv] = motion.at(c);
    // The profile is used exactly as filled, with no reordering, and only the total of the result
    // is kept.
    return winds::srh_from_profile(s.u, s.v, s.z, depth, su, sv).total;
}

}  // namespace

Result<Values> srh_grid(const TavrelFile& f, std::uint64_t t, double depth,
                        const StormMotion& motion) {
    // Only NaN is refused; an infinite depth is passed on.
    if (std::isnan(depth)) return CoreError::InvalidParam("depth_m is NaN");
    const bool bunkers = motion.absent();
    // The same bunkers flag goes to both the prefetch and ColumnWinds::make.
    prefetch_profile_winds(f, t, bunkers);
    WindReads reads;
    TAVREL_CHECK(read_level_winds(f, t, reads));
    TAVREL_TRY(reads.p_pa, f.pressure_pa(t));
    TAVREL_TRY(reads.psfc, f.psfc(t));
    TAVREL_CHECK(read_10m_winds(f, t, reads));
    TAVREL_TRY(const ColumnWinds winds, ColumnWinds::make(f, reads, bunkers));
    const std::size_t ncols = winds.ncols();
    // The given motion is checked against the column count before any column calls motion.at(c).
    TAVREL_CHECK(check_storm_motion(motion, ncols));
    Values out = field_buffer(ncols);
    // Each pool piece builds its own profile, so columns running at the same time never share
    // buffers.
    const auto scratch = [&] { return winds.new_profile(); };
    if (bunkers) {
        parallel_map_into(std::span<double>(out), scratch, [&](WindProfile& s, std::size_t c) {
            return srh_bunkers_column(winds, s, c, depth);
        });
    } else {
        parallel_map_into(std::span<double>(out), scratch, [&](WindProfile& s, std::size_t c) {
            return srh_column_with_motion(winds, s, c, depth, motion);
        });
    }
    return out;
}

Result<Values> compute_srh(const TavrelFile& f, std::uint64_t t, const ComputeOptions& options) {
    TAVREL_TRY(const double depth, height_option(options.depth_m, SRH_DEFAULT_DEPTH_M, "depth_m"));
    return srh_grid(f, t, depth, options.storm_motion);
}
Result<Values> compute_srh1(const TavrelFile& f, std::uint64_t t, const ComputeOptions& options) {
    return srh_grid(f, t, 1000.0, options.storm_motion);
}
Result<Values> compute_srh3(const TavrelFile& f, std::uint64_t t, const ComputeOptions& options) {
    return srh_grid(f, t, SRH_DEFAULT_DEPTH_M, options.storm_motion);
}

}  // namespace tavrel
