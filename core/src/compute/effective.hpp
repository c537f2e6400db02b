// The effective inflow layer of every column: its base and top heights, and the largest CAPE
// of its parcels.
#pragma once

#include <cstdint>
#include <vector>

#include "compute/options.hpp"
#include "error.hpp"

namespace tavrel {

class TavrelFile;

// All base heights in column order, then all top heights (m AGL); 0 and 0 without a layer.
Result<std::vector<double>> compute_effective_inflow(const TavrelFile& file, std::uint64_t t,
                                                     const ComputeOptions& options);
// The largest CAPE of the layer's parcels (J/kg); 0 without a layer.
Result<std::vector<double>> compute_effective_cape(const TavrelFile& file, std::uint64_t t,
                                                   const ComputeOptions& options);

}  // namespace tavrel
