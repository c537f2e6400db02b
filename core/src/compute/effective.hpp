// The effective inflow layer of every column: its base and top heights, and the largest CAPE
// of its parcels.
#pragma once

#include <cstdint>
#include <vector>

#include "compute/parcel_inputs.hpp"
#include "error.hpp"
#include "options.hpp"
#include "thermo/effective_layer.hpp"

namespace tavrel {

class TavrelFile;

// The effective inflow layer of column c, from its sounding with the surface point.
thermo::EffectiveLayer effective_layer_of_column(const ColumnFields& levels,
                                                 const SurfaceFields& surface,
                                                 thermo::ParcelWork& work, std::size_t c);

// The layer of every column in column order, on the pool; the inputs are read in their order.
Result<std::vector<thermo::EffectiveLayer>> effective_layers(const TavrelFile& file,
                                                             std::uint64_t t,
                                                             const ComputeOptions& options);

// All base heights in column order, then all top heights (m AGL); 0 and 0 without a layer.
Result<std::vector<double>> compute_effective_inflow(const TavrelFile& file, std::uint64_t t,
                                                     const ComputeOptions& options);
// The largest CAPE of the layer's parcels (J/kg); 0 without a layer.
Result<std::vector<double>> compute_effective_cape(const TavrelFile& file, std::uint64_t t,
                                                   const ComputeOptions& options);

}  // namespace tavrel
