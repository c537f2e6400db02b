// Bunkers storm motions, the mean wind of a layer and the bulk wind shear, every column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "error.hpp"
#include "options.hpp"

namespace tavrel {

class TavrelFile;

// The Bunkers motions of every column (m/s, earth-relative), each nx·ny values.
struct BunkersFields {
    std::vector<double> right_u, right_v;
    std::vector<double> left_u, left_v;
    std::vector<double> mean_u, mean_v;  // 0–6000 m
};

// The level-mean Bunkers motion of each column's earth-rotated profile from the 10-m wind up.
Result<BunkersFields> bunkers_grid(const TavrelFile& file, std::uint64_t t);

// The magnitude (m/s) of the wind difference between the heights top and bottom (m above
// ground) in every column of u, v and z ([nz][ny][nx]), on the model levels alone, clamped to
// the end levels outside a column. Grid-relative winds serve: the rotation keeps the length.
std::vector<double> bulk_shear_grid(std::span<const double> u, std::span<const double> v,
                                    std::span<const double> z, std::size_t nx, std::size_t ny,
                                    std::size_t nz, double bottom, double top);

// bulk_shear_grid on the destaggered winds and heights of time t.
Result<std::vector<double>> bulk_shear_between(const TavrelFile& file, std::uint64_t t,
                                               double bottom, double top);

Result<std::vector<double>> compute_bunkers_rm(const TavrelFile& file, std::uint64_t t,
                                               const ComputeOptions& options);
Result<std::vector<double>> compute_bunkers_lm(const TavrelFile& file, std::uint64_t t,
                                               const ComputeOptions& options);
Result<std::vector<double>> compute_mean_wind_0_6km(const TavrelFile& file, std::uint64_t t,
                                                    const ComputeOptions& options);
Result<std::vector<double>> compute_mean_wind(const TavrelFile& file, std::uint64_t t,
                                              const ComputeOptions& options);
Result<std::vector<double>> compute_bulk_shear(const TavrelFile& file, std::uint64_t t,
                                               const ComputeOptions& options);
Result<std::vector<double>> compute_shear_0_1km(const TavrelFile& file, std::uint64_t t,
                                                const ComputeOptions& options);
Result<std::vector<double>> compute_shear_0_6km(const TavrelFile& file, std::uint64_t t,
                                                const ComputeOptions& options);

}  // namespace tavrel
