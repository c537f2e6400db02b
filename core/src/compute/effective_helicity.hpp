// Storm-relative helicity over each column's effective inflow layer.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "error.hpp"
#include "options.hpp"
#include "thermo/effective_layer.hpp"

namespace tavrel {

class TavrelFile;

// The helicity (m²/s²) of the earth-rotated wind from each layer's base point to its top,
// relative to the request's storm motion or, without one, to the column's level-mean Bunkers
// right mover; 0 where a column has no layer. layers holds one layer per column, as
// effective_layers (compute/effective.hpp) finds them, so callers that need the layers too
// find them once.
Result<std::vector<double>> effective_srh_over_layers(
    const TavrelFile& file, std::uint64_t t, const ComputeOptions& options,
    std::span<const thermo::EffectiveLayer> layers);

// effective_layers and effective_srh_over_layers in one loop over the columns.
Result<std::vector<double>> compute_effective_srh(const TavrelFile& file, std::uint64_t t,
                                                  const ComputeOptions& options);

}  // namespace tavrel
