// The CAPE family: parcel diagnostics of every column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "options.hpp"

namespace tavrel {

class TavrelFile;

// CAPE, CIN, LCL height and LFC height of every column, in column order.
struct ParcelFields {
    std::vector<double> cape;
    std::vector<double> cin;
    std::vector<double> lcl_height;
    std::vector<double> lfc_height;
};

// The parcel of parcel_type ("ml", "mu", else surface-based) lifted in every column, on the
// worker pool. Pressure in Pa, temperature °C, QVAPOR kg/kg, height m AGL, PSFC Pa, T2 K, Q2.
ParcelFields parcel_grid(std::span<const double> pressure_pa, std::span<const double> temp_c,
                         std::span<const double> qvapor, std::span<const double> height_agl,
                         std::span<const double> psfc, std::span<const double> t2,
                         std::span<const double> q2, std::size_t nx, std::size_t ny, std::size_t nz,
                         std::string_view parcel_type);

// Registry entries of the CAPE family. Each reads the base fields of time t and returns one
// value per column (cape2d: its four fields one after the other; cape3d: one per level and
// column).
Result<std::vector<double>> compute_sbcape(const TavrelFile& file, std::uint64_t t,
                                           const ComputeOptions& options);
Result<std::vector<double>> compute_sbcin(const TavrelFile& file, std::uint64_t t,
                                          const ComputeOptions& options);
Result<std::vector<double>> compute_mlcape(const TavrelFile& file, std::uint64_t t,
                                           const ComputeOptions& options);
Result<std::vector<double>> compute_mlcin(const TavrelFile& file, std::uint64_t t,
                                          const ComputeOptions& options);
Result<std::vector<double>> compute_mucape(const TavrelFile& file, std::uint64_t t,
                                           const ComputeOptions& options);
Result<std::vector<double>> compute_mucin(const TavrelFile& file, std::uint64_t t,
                                          const ComputeOptions& options);
Result<std::vector<double>> compute_lcl(const TavrelFile& file, std::uint64_t t,
                                        const ComputeOptions& options);
Result<std::vector<double>> compute_lfc(const TavrelFile& file, std::uint64_t t,
                                        const ComputeOptions& options);
Result<std::vector<double>> compute_el(const TavrelFile& file, std::uint64_t t,
                                       const ComputeOptions& options);
Result<std::vector<double>> compute_cape2d(const TavrelFile& file, std::uint64_t t,
                                           const ComputeOptions& options);
Result<std::vector<double>> compute_cape3d(const TavrelFile& file, std::uint64_t t,
                                           const ComputeOptions& options);
Result<std::vector<double>> compute_cape(const TavrelFile& file, std::uint64_t t,
                                         const ComputeOptions& options);
Result<std::vector<double>> compute_cin(const TavrelFile& file, std::uint64_t t,
                                        const ComputeOptions& options);

}  // namespace tavrel
