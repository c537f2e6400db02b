// The moisture family: precipitable water, equivalent potential temperature, wet-bulb
// temperature and wet-bulb potential temperature.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "error.hpp"
#include "options.hpp"

namespace tavrel {

class TavrelFile;

// Precipitable water (mm) of one column of QVAPOR (kg/kg) and pressure (Pa), either way up:
// a column stored top-down is reversed in place first.
double precipitable_water_column(std::span<double> qvapor, std::span<double> pressure_pa);

// Bolton (1980, eq. 39) equivalent potential temperature (K) at p (hPa), T (°C), qv (kg/kg).
// Vapour-free air (qv ≤ 0 or NaN) takes the formula's dry limit, the potential temperature.
double theta_e_point(double p, double t, double qv);

Result<std::vector<double>> compute_pw(const TavrelFile& file, std::uint64_t t,
                                       const ComputeOptions& options);
Result<std::vector<double>> compute_theta_e(const TavrelFile& file, std::uint64_t t,
                                            const ComputeOptions& options);
Result<std::vector<double>> compute_twb(const TavrelFile& file, std::uint64_t t,
                                        const ComputeOptions& options);
Result<std::vector<double>> compute_theta_w(const TavrelFile& file, std::uint64_t t,
                                            const ComputeOptions& options);

}  // namespace tavrel
