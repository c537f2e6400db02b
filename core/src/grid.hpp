// Grid routines of the dataset model: destaggering, terrain subtraction, checked sizes,
// and the labelling and filling of small lakes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tavrel {

// a * b, or nothing when the product does not fit 64 bits.
std::optional<std::uint64_t> checked_mul(std::uint64_t a, std::uint64_t b);
// a * b * c as an element count that fits memory indexing; an internal fault otherwise.
std::size_t grid_count(std::uint64_t a, std::uint64_t b, std::uint64_t c = 1);

// Each output element is (first + second) * 0.5 of two neighbours along one axis.
std::vector<double> destagger_x(std::span<const double> values, std::uint64_t nz, std::uint64_t ny,
                                std::uint64_t nxs);
std::vector<double> destagger_y(std::span<const double> values, std::uint64_t nz, std::uint64_t nys,
                                std::uint64_t nx);
std::vector<double> destagger_z(std::span<const double> values, std::uint64_t nzs, std::uint64_t ny,
                                std::uint64_t nx);

// heights[i] - terrain[i mod (nx * ny)] for every element of heights.
std::vector<double> subtract_terrain(std::span<const double> heights,
                                     std::span<const double> terrain, std::uint64_t nx,
                                     std::uint64_t ny);

// The land-use category of an LU_INDEX value: truncated, saturated to 32 bits, NaN as 0.
std::int32_t land_use_category(double value);
// Lake-size threshold in cells: area (km²) over the cell area, truncated and saturated.
std::uint64_t lake_threshold(double area_km2, double dx, double dy);
// One flag per cell (1 = lake): water bodies, joined across edges and corners, of fewer
// cells than the threshold.
std::vector<std::uint8_t> lake_cells(std::span<const double> lu_index, std::uint64_t ny,
                                     std::uint64_t nx, std::uint64_t threshold);
// The field with every lake cell replaced by the distance-weighted mean of the nearest
// non-lake cells.
std::vector<double> fill_lakes(std::span<const double> field,
                               std::span<const std::uint8_t> lake_mask, std::uint64_t ny,
                               std::uint64_t nx);

}  // namespace tavrel
