// The basic variables: base fields as the caller sees them and element-wise derivations.
#pragma once

#include <cstdint>
#include <vector>

#include "error.hpp"
#include "options.hpp"

namespace tavrel {

// Only referenced here, so a forward declaration is enough.
class TavrelFile;

// Every entry takes the file, a time index t and options, and returns doubles or an error; the
// result is a vector the caller owns. This one copies pressure_hpa.
Result<std::vector<double>> compute_pressure(const TavrelFile& file, std::uint64_t t,
                                             const ComputeOptions& options);
// Copies pressure_pa, the Pa counterpart of compute_pressure.
Result<std::vector<double>> compute_pres(const TavrelFile& file, std::uint64_t t,
                                         const ComputeOptions& options);
Result<std::vector<double>> compute_height(const TavrelFile& file, std::uint64_t t,
                                           const ComputeOptions& options);
// Copies height_agl; compute_height copies height_msl.
Result<std::vector<double>> compute_height_agl(const TavrelFile& file, std::uint64_t t,
                                               const ComputeOptions& options);
Result<std::vector<double>> compute_geopt(const TavrelFile& file, std::uint64_t t,
                                          const ComputeOptions& options);
Result<std::vector<double>> compute_terrain(const TavrelFile& file, std::uint64_t t,
                                            const ComputeOptions& options);
// T2 through t2_with_options; this is one of the four entries that use their options, with tv2m,
// rh2m and dp2m, and the rest ignore them.
Result<std::vector<double>> compute_t2(const TavrelFile& file, std::uint64_t t,
                                       const ComputeOptions& options);
// Virtual temperature from the options-aware T2 and Q2, with moisture floored at 0.
Result<std::vector<double>> compute_tv2m(const TavrelFile& file, std::uint64_t t,
                                         const ComputeOptions& options);
Result<std::vector<double>> compute_temp(const TavrelFile& file, std::uint64_t t,
                                         const ComputeOptions& options);
Result<std::vector<double>> compute_tc(const TavrelFile& file, std::uint64_t t,
                                       const ComputeOptions& options);
Result<std::vector<double>> compute_theta(const TavrelFile& file, std::uint64_t t,
                                          const ComputeOptions& options);
// ua, va and wa copy the destaggered u, v and w fields.
Result<std::vector<double>> compute_ua(const TavrelFile& file, std::uint64_t t,
                                       const ComputeOptions& options);
Result<std::vector<double>> compute_va(const TavrelFile& file, std::uint64_t t,
                                       const ComputeOptions& options);
Result<std::vector<double>> compute_wa(const TavrelFile& file, std::uint64_t t,
                                       const ComputeOptions& options);
// lat and lon copy the xlat and xlong fields.
Result<std::vector<double>> compute_lat(const TavrelFile& file, std::uint64_t t,
                                        const ComputeOptions& options);
Result<std::vector<double>> compute_lon(const TavrelFile& file, std::uint64_t t,
                                        const ComputeOptions& options);
// Virtual temperature from temp and qvapor at every 3-D point.
Result<std::vector<double>> compute_tv(const TavrelFile& file, std::uint64_t t,
                                       const ComputeOptions& options);
// Dewpoint in °C from pressure in hPa and qvapor.
Result<std::vector<double>> compute_td(const TavrelFile& file, std::uint64_t t,
                                       const ComputeOptions& options);
// Relative humidity in percent, clamped to 0–100 with NaN kept.
Result<std::vector<double>> compute_rh(const TavrelFile& file, std::uint64_t t,
                                       const ComputeOptions& options);
// Omega from w, pressure in Pa, temperature and qvapor.
Result<std::vector<double>> compute_omega(const TavrelFile& file, std::uint64_t t,
                                          const ComputeOptions& options);
// 2-m relative humidity from the options-aware T2 and Q2 and the stored PSFC.
Result<std::vector<double>> compute_rh2m(const TavrelFile& file, std::uint64_t t,
                                         const ComputeOptions& options);
// 2-m dewpoint from the options-aware Q2 and PSFC in Pa.
Result<std::vector<double>> compute_dp2m(const TavrelFile& file, std::uint64_t t,
                                         const ComputeOptions& options);
// Copies qvapor as stored.
Result<std::vector<double>> compute_mixing_ratio(const TavrelFile& file, std::uint64_t t,
                                                 const ComputeOptions& options);
// qvapor / (qvapor + 1) at every point.
Result<std::vector<double>> compute_specific_humidity(const TavrelFile& file, std::uint64_t t,
                                                      const ComputeOptions& options);

}  // namespace tavrel
