// Cloud diagnostics from the cloud-water and cloud-ice mixing ratios: cloud-top temperature
// and the cloud cover of three pressure layers.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "compute/grid_inputs.hpp"
#include "error.hpp"
#include "options.hpp"

namespace tavrel {

class TavrelFile;

// A point is cloudy when its condensate (QCLOUD + QICE, negatives as 0) exceeds this, kg/kg.
inline constexpr double CLOUD_THRESHOLD = 1e-6;

// Fills out (one value per column) with 100.0 where some level with top ≤ p ≤ bottom (hPa)
// is cloudy, else 0.0.
void layer_cloud_cover(std::span<double> out, double top, double bottom,
                       std::span<const double> pressure_hpa, const OptionalField& qcloud,
                       const OptionalField& qice, const GridSize& grid);

// Temperature (°C) of the highest cloudy level of each column; NaN where no level is cloudy.
Result<std::vector<double>> compute_ctt(const TavrelFile& file, std::uint64_t t,
                                        const ComputeOptions& options);
// Cloud cover (%) of the low (1100–800 hPa), mid (800–450) and high (450–0) layers, stacked.
Result<std::vector<double>> compute_cloudfrac(const TavrelFile& file, std::uint64_t t,
                                              const ComputeOptions& options);

}  // namespace tavrel
