// Columns of a grid as profiles: copying one column out of a field, and the sounding of a
// column with its surface point first.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace tavrel::thermo {

// The nz values i + nx·(j + ny·k), k = 0 … nz − 1, of a 3-D field; an index past the end of
// the field is an internal fault.
std::vector<double> gather_column(std::span<const double> field, std::size_t nz, std::size_t ny,
                                  std::size_t nx, std::size_t j, std::size_t i);

// One column bottom-up with its surface point first: pressure hPa, temperature °C, dewpoint °C
// (capped at the temperature), height m above ground.
struct Sounding {
    std::vector<double> pressure;
    std::vector<double> temperature;
    std::vector<double> dewpoint;
    std::vector<double> height;
};

// The sounding of column c: (PSFC/100, T2 − 273.15, dewpoint of Q2, 0), then the nz levels at
// c + k·ncols, in storage order.
Sounding column_with_surface(std::span<const double> pressure_hpa,
                             std::span<const double> temperature_c, std::span<const double> qvapor,
                             std::span<const double> height_agl, double psfc, double t2, double q2,
                             std::size_t nz, std::size_t ncols, std::size_t c);

}  // namespace tavrel::thermo
