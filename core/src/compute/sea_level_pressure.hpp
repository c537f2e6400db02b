// Sea-level pressure: the lowest model level reduced to sea level with the virtual temperature
// 100 hPa above it carried down a standard lapse rate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "compute/grid_inputs.hpp"
#include "error.hpp"
#include "options.hpp"

namespace tavrel {

class TavrelFile;

// The level fields of one time: pressure (Pa), temperature (K), QVAPOR (kg/kg) and height
// above sea level (m), each checked to hold the whole grid.
struct SlpFields {
    std::span<const double> pressure_pa, temp_k, qvapor, height_msl;
};

// Sea-level pressure (hPa) of column c; the grid has at least two levels.
double sea_level_pressure_column(const SlpFields& fields, const GridSize& grid, std::size_t c);

Result<std::vector<double>> compute_slp(const TavrelFile& file, std::uint64_t t,
                                        const ComputeOptions& options);

}  // namespace tavrel
