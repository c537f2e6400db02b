// Storm-relative helicity from the ground to a fixed or chosen height, every column.
#pragma once

#include <cstdint>
#include <vector>

#include "error.hpp"
#include "options.hpp"

namespace tavrel {

class TavrelFile;

// Default top of srh's layer, m above ground.
inline constexpr double SRH_DEFAULT_DEPTH_M = 3000.0;

// The helicity (m²/s²) of each column from the ground up to depth (m above ground) of the
// earth-rotated wind profile that starts with the 10-m wind. Relative to the given storm
// motion, or without one to each column's Bunkers right mover in its pressure-weighted form.
// A NaN depth is an InvalidParam.
Result<std::vector<double>> srh_grid(const TavrelFile& file, std::uint64_t t, double depth,
                                     const StormMotion& storm_motion);

Result<std::vector<double>> compute_srh(const TavrelFile& file, std::uint64_t t,
                                        const ComputeOptions& options);
Result<std::vector<double>> compute_srh1(const TavrelFile& file, std::uint64_t t,
                                         const ComputeOptions& options);
Result<std::vector<double>> compute_srh3(const TavrelFile& file, std::uint64_t t,
                                         const ComputeOptions& options);

}  // namespace tavrel
