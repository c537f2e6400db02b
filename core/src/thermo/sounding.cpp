/*
 * Turns gridded fields into profiles. gather_column copies the nz values of one (j, i) column from
 * a 3-D field stored as planes of nx·ny values. column_with_surface builds a sounding from arrays
 * stored level after level with ncols columns each, putting the converted surface point first and
 * capping every dewpoint at its temperature. Both check indices with require before reading.
 */
#include "thermo/sounding.hpp"

#include <cmath>

#include "error.hpp"
#include "thermo/formulas.hpp"

namespace tavrel::thermo {

std::vector<double> gather_column(std::span<const double> field, std::size_t nz, std::size_t ny,
                                  std::size_t nx, std::size_t j, std::size_t i) {
    std::vector<double> column(nz);
    const std::size_t plane = nx * ny;
    for (std::size_t k = 0; k < nz; ++k) {
        // For example, with nx 4, ny 3, j 1, i 2 and k 2 the index is 2 + 4 + 12·2 = 30.
        const std::size_t index = i + nx * j + plane * k;
        require(index < field.size(), "gather_column: index out of range");
        column[k] = field[index];
    }
    return column;
}

namespace {

// The dewpoint of a point, capped at its temperature (a NaN dewpoint becomes the temperature).
double capped_dewpoint(double pressure, double temperature, double qv) {
    const double td = dewpoint_from_qvapor(pressure, qv, DewpointForm::VaporPressure);
    // A NaN dewpoint, or one above the temperature, takes the temperature.
    return std::isnan(td) || temperature < td ? temperature : td;
}

}  // namespace

Sounding column_with_surface(std::span<const double> pressure_hpa,
                             std::span<const double> temperature_c, std::span<const double> qvapor,
                             std::span<const double> height_agl, double psfc, double t2, double q2,
                             std::size_t nz, std::size_t ncols, std::size_t c) {
    if (nz > 0) {
        // The indices c + k·ncols grow with k, so checking the largest one covers every level. An
        // nz of 0 gives a sounding holding only the surface point.
        const std::size_t last = c + (nz - 1) * ncols;
        require(last < pressure_hpa.size() && last < temperature_c.size() && last < qvapor.size() &&
                    last < height_agl.size(),
                "column_with_surface: index out of range");
    }
    Sounding s;
    s.pressure.resize(nz + 1);
    s.temperature.resize(nz + 1);
    s.dewpoint.resize(nz + 1);
    s.height.resize(nz + 1);
    // For example, a psfc of 101325 becomes 1013.25 hPa and a t2 of 300 becomes 26.85 °C.
    const double ps = psfc / 100.0;
    const double ts = t2 - 273.15;
    s.pressure[0] = ps;
    s.temperature[0] = ts;
    s.dewpoint[0] = capped_dewpoint(ps, ts, q2);
    s.height[0] = 0.0;
    for (std::size_t k = 0; k < nz; ++k) {
        const std::size_t at = c + k * ncols;
        s.pressure[k + 1] = pressure_hpa[at];
        s.temperature[k + 1] = temperature_c[at];
        s.dewpoint[k + 1] = capped_dewpoint(pressure_hpa[at], temperature_c[at], qvapor[at]);
        s.height[k + 1] = height_agl[at];
    }
    return s;
}

}  // namespace tavrel::thermo
