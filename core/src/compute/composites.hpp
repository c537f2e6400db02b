// Severe-weather composite indices, each combining fields that other diagnostics compute
// (parcel CAPE, CIN and LCL, storm-relative helicity, bulk shear, effective bulk wind
// difference, lapse rate, freezing level) column by column. All are dimensionless.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "error.hpp"
#include "options.hpp"

namespace tavrel {

class TavrelFile;

// Energy-helicity index CAPE·SRH/160000 (surface-based CAPE, helicity to depth_m, default
// 1000 m); keeps the sign of the helicity.
[[nodiscard]] std::vector<double> ehi_values(std::span<const double> cape,
                                             std::span<const double> srh);
// Supercell composite from most-unstable CAPE, effective helicity and EBWD.
[[nodiscard]] std::vector<double> scp_field(std::span<const double> cape,
                                            std::span<const double> esrh,
                                            std::span<const double> ebwd);
// Fixed-layer significant tornado parameter: surface-based CAPE and LCL, 0–1 km helicity,
// 0–6 km bulk shear.
[[nodiscard]] std::vector<double> stp_fixed_values(std::span<const double> cape,
                                                   std::span<const double> lcl,
                                                   std::span<const double> srh,
                                                   std::span<const double> shear);
// Effective-layer significant tornado parameter: mixed-layer CAPE, LCL and CIN, effective
// helicity and EBWD.
[[nodiscard]] std::vector<double> stp_effective_values(std::span<const double> cape,
                                                       std::span<const double> lcl,
                                                       std::span<const double> cin,
                                                       std::span<const double> esrh,
                                                       std::span<const double> ebwd);

// The inputs of the significant hail parameter of one column.
struct HailInputs {
    double mucape;          // J/kg
    double mixing_ratio;    // g/kg, of the most-unstable parcel
    double lapse_rate;      // °C/km, 700–500 hPa
    double t500;            // °C; NaN where the column does not cross 500 hPa
    double shear;           // m/s, 0–6 km
    double freezing_level;  // m above ground
};
// The significant hail parameter in its operational form (limits and scalings as the
// forecast offices use it); never negative.
[[nodiscard]] double ship_value(const HailInputs& in);

// Temperature (°C) at 500 hPa of every column, linear in pressure between the first pair of
// levels that crosses it from the bottom; NaN where no pair does.
[[nodiscard]] std::vector<double> temperature_at_500hpa(std::span<const double> pressure_hpa,
                                                        std::span<const double> temp_c,
                                                        std::size_t nz, std::size_t ncols);

Result<std::vector<double>> compute_ehi(const TavrelFile& file, std::uint64_t t,
                                        const ComputeOptions& options);
Result<std::vector<double>> compute_scp(const TavrelFile& file, std::uint64_t t,
                                        const ComputeOptions& options);
Result<std::vector<double>> compute_stp_fixed(const TavrelFile& file, std::uint64_t t,
                                              const ComputeOptions& options);
Result<std::vector<double>> compute_stp_effective(const TavrelFile& file, std::uint64_t t,
                                                  const ComputeOptions& options);
// compute_stp_effective when layer_type is exactly "effective", else compute_stp_fixed.
Result<std::vector<double>> compute_stp(const TavrelFile& file, std::uint64_t t,
                                        const ComputeOptions& options);
Result<std::vector<double>> compute_ship(const TavrelFile& file, std::uint64_t t,
                                         const ComputeOptions& options);

}  // namespace tavrel
