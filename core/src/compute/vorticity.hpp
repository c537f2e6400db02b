// Absolute and potential vorticity of every model level, from the grid-relative winds and the
// file's grid spacings (no map factors).
#pragma once

#include <cstdint>
#include <vector>

#include "error.hpp"
#include "options.hpp"

namespace tavrel {

class TavrelFile;

// ζ + f (s⁻¹), level by level from the bottom.
Result<std::vector<double>> compute_avo(const TavrelFile& file, std::uint64_t t,
                                        const ComputeOptions& options);

// Ertel potential vorticity in pressure coordinates, −g·(ζ + f)·∂θ/∂p (PVU).
Result<std::vector<double>> compute_pvo(const TavrelFile& file, std::uint64_t t,
                                        const ComputeOptions& options);

}  // namespace tavrel
