// Fire-weather indices: Fosberg, Hot-Dry-Windy (from the 2-m and 10-m fields) and Haines
// (from the model levels).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "error.hpp"
#include "options.hpp"

namespace tavrel {

class TavrelFile;

// The surface fields of one time, each nx·ny values: T2 (K), Q2 (kg/kg), PSFC (Pa), and the
// 10-m wind components (m/s).
struct SurfaceWeather {
    std::span<const double> t2, q2, psfc, u10, v10;
};

// Fosberg fire weather index of column c (0 to 100).
double fosberg_point(const SurfaceWeather& fields, std::size_t c);
// Hot-Dry-Windy index of column c: 10-m wind speed (m/s) times the vapour-pressure deficit (hPa).
double hot_dry_windy_point(const SurfaceWeather& fields, std::size_t c);

Result<std::vector<double>> compute_fosberg(const TavrelFile& file, std::uint64_t t,
                                            const ComputeOptions& options);
Result<std::vector<double>> compute_hdw(const TavrelFile& file, std::uint64_t t,
                                        const ComputeOptions& options);
Result<std::vector<double>> compute_haines(const TavrelFile& file, std::uint64_t t,
                                           const ComputeOptions& options);

}  // namespace tavrel
