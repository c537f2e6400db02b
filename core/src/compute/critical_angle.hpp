// The critical angle (Esterheld and Giuliano 2008): the angle between the storm-relative
// inflow at the ground and the 0–500 m shear.
#pragma once

#include <cstdint>
#include <vector>

#include "error.hpp"
#include "options.hpp"

namespace tavrel {

class TavrelFile;

// Degrees, 0 to 180, per column, from earth-rotated winds; the inflow is the storm motion
// (given, earth-relative, or the column's level-mean Bunkers right mover) less the 10-m wind.
// 0 where the inflow or the shear vanishes.
Result<std::vector<double>> compute_critical_angle(const TavrelFile& file, std::uint64_t t,
                                                   const ComputeOptions& options);

}  // namespace tavrel
