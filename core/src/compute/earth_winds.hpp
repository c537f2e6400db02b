// Winds on the earth: the earth-rotated components, and the speed and direction of the wind on
// the model levels and at 10 m.
#pragma once

#include <cstdint>
#include <vector>

#include "error.hpp"
#include "options.hpp"

namespace tavrel {

class TavrelFile;

Result<std::vector<double>> compute_wspd(const TavrelFile& file, std::uint64_t t,
                                         const ComputeOptions& options);
Result<std::vector<double>> compute_wdir(const TavrelFile& file, std::uint64_t t,
                                         const ComputeOptions& options);
Result<std::vector<double>> compute_uvmet(const TavrelFile& file, std::uint64_t t,
                                          const ComputeOptions& options);
Result<std::vector<double>> compute_uvmet10(const TavrelFile& file, std::uint64_t t,
                                            const ComputeOptions& options);
Result<std::vector<double>> compute_wspd10(const TavrelFile& file, std::uint64_t t,
                                           const ComputeOptions& options);
Result<std::vector<double>> compute_wdir10(const TavrelFile& file, std::uint64_t t,
                                           const ComputeOptions& options);

}  // namespace tavrel
