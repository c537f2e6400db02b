// The base fields that the parcel diagnostics read for one time, checked against the grid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "error.hpp"
#include "file.hpp"
#include "options.hpp"

namespace tavrel {

// The 3-D fields of the column soundings: pressure (Pa or hPa, as asked), temperature °C,
// QVAPOR kg/kg and height m AGL.
struct ColumnFields {
    SharedField pressure;
    SharedField temperature;
    SharedField qvapor;
    SharedField height;
    std::size_t nz = 0;
    std::size_t ncols = 0;
};

enum class PressureUnit { Pascal, Hectopascal };

// Reads pressure, temperature, QVAPOR and height in that order; the first getter error is
// returned unchanged, and a field shorter than the grid is a DimMismatch.
Result<ColumnFields> read_column_fields(const TavrelFile& file, std::uint64_t t, PressureUnit unit);

// The surface point of every column: PSFC (Pa), T2 (K) and Q2 (kg/kg), the 2-m fields
// lake-filled as the options' lake_interp asks.
struct SurfaceFields {
    SharedField psfc;
    std::vector<double> t2;
    std::vector<double> q2;
};

Result<SurfaceFields> read_surface_fields(const TavrelFile& file, std::uint64_t t,
                                          const ComputeOptions& options);

}  // namespace tavrel
