// Updraft helicity: the height integral of w·ζ over a layer above ground, in columns whose
// layer-mean vertical velocity is upward.
#pragma once

#include <cstdint>
#include <vector>

#include "error.hpp"
#include "options.hpp"

namespace tavrel {

class TavrelFile;

// m²/s² per column; the layer is bottom_m (default 2000 m) to top_m (default 5000 m).
Result<std::vector<double>> compute_uhel(const TavrelFile& file, std::uint64_t t,
                                         const ComputeOptions& options);

}  // namespace tavrel
