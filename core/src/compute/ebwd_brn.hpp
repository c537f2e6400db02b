// Effective bulk wind difference and the bulk Richardson number, from grid-relative winds
// (only magnitudes of wind differences within a column are taken).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "error.hpp"
#include "options.hpp"
#include "thermo/effective_layer.hpp"

namespace tavrel {

class TavrelFile;

// The wind difference (m/s) from each column's effective inflow base to half the way up to
// its parcel's equilibrium level; 0 without a layer or an equilibrium level above its base.
// layers holds one layer per column, as effective_layers finds them.
Result<std::vector<double>> ebwd_over_layers(const TavrelFile& file, std::uint64_t t,
                                             std::span<const thermo::EffectiveLayer> layers);

// ebwd_over_layers on the layers of time t (T2 and Q2 as lake_interp asks).
Result<std::vector<double>> compute_ebwd(const TavrelFile& file, std::uint64_t t,
                                         const ComputeOptions& options);

// CAPE / (½·S²) per column, S the difference of the 0–6 km and 0–500 m pressure-weighted mean
// winds; 0 where ½·S² is 0.1 m²/s² or less.
[[nodiscard]] std::vector<double> bri_values(std::span<const double> cape,
                                             std::span<const double> shear);

// bri_values of the surface-based CAPE and the shear of every column.
Result<std::vector<double>> compute_bri(const TavrelFile& file, std::uint64_t t,
                                        const ComputeOptions& options);

}  // namespace tavrel
