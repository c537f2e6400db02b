// Lapse rates over height or pressure layers, and the freezing and wet-bulb-zero levels.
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

// The fields a lapse rate reads, whole, for one time. qvapor is read only for virtual
// temperatures, pressure_hpa only for a pressure layer, t2_c (°C) and q2 only when the layer
// starts below 10 m; fields not read are empty.
struct LapseFields {
    std::span<const double> temp_c, height_agl, qvapor, pressure_hpa, t2_c, q2;
    bool use_virtual = false;
};

// One column c of the lapse-rate fields.
struct LevelColumn {
    const LapseFields& fields;
    const GridSize& grid;
    std::size_t c;

    // Temperature (°C) of level k, virtual when asked for.
    double temperature(std::size_t k) const;
    // The 2-m temperature (°C), virtual with Q2 when asked for.
    double surface_temperature() const;
};

struct TempHeight {
    double temperature;  // °C
    double height;       // m above ground
};

// Temperature and height at pressure p (hPa), linear in pressure within the first pair of
// levels that brackets it. Outside the column: the lowest level for p below it (or NaN), the
// top level for p at or above the model top.
TempHeight temp_height_at_pressure(const LevelColumn& column, double p);
// Temperature (°C) at h m above ground, linear in height: the 2-m temperature below 10 m when
// it was read, else the lowest level below it and the top level above the model top.
double temp_at_height_agl(const LevelColumn& column, double h);

// Lapse rate (°C/km) of every column: a pressure layer when bottom_p or top_p is given
// (defaults 700 and 500 hPa), else a height layer (defaults 0 and 3000 m above ground);
// 0.0 where the layer is 10 m thick or less.
Result<std::vector<double>> compute_lapse_rate(const TavrelFile& file, std::uint64_t t,
                                               const ComputeOptions& options);
Result<std::vector<double>> compute_lapse_rate_0_3km(const TavrelFile& file, std::uint64_t t,
                                                     const ComputeOptions& options);
Result<std::vector<double>> compute_lapse_rate_700_500(const TavrelFile& file, std::uint64_t t,
                                                       const ComputeOptions& options);
// Heights above ground (m) of the lowest crossing from at or above 0 °C to below it, of the
// temperature and of the wet-bulb temperature; 0.0 where there is none.
Result<std::vector<double>> compute_freezing_level(const TavrelFile& file, std::uint64_t t,
                                                   const ComputeOptions& options);
Result<std::vector<double>> compute_wet_bulb_0(const TavrelFile& file, std::uint64_t t,
                                               const ComputeOptions& options);

}  // namespace tavrel
