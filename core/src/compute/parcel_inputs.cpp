#include "compute/parcel_inputs.hpp"

#include <memory>
#include <string>

#include "grid.hpp"

namespace tavrel {

namespace {

Result<void> check_length(const char* name, std::size_t have, std::size_t need) {
    if (have >= need) return {};
    return CoreError::DimMismatch(std::string(name) + " has " + std::to_string(have) +
                                  " values where the grid has " + std::to_string(need));
}

}  // namespace

Result<ColumnFields> read_column_fields(const TavrelFile& file, std::uint64_t t,
                                        PressureUnit unit) {
    ColumnFields f;
    f.nz = file.nz();
    f.ncols = grid_count(file.ny(), file.nx());
    const std::size_t points = grid_count(file.nz(), file.ny(), file.nx());
    if (f.ncols == 0) {
        // No columns, no soundings: nothing to read (an empty plane has no heights either).
        f.pressure = f.temperature = f.qvapor = f.height =
            std::make_shared<const std::vector<double>>();
        return f;
    }
    TAVREL_TRY(f.pressure,
               unit == PressureUnit::Pascal ? file.pressure_pa(t) : file.pressure_hpa(t));
    TAVREL_TRY(f.temperature, file.temp_c(t));
    TAVREL_TRY(f.qvapor, file.qvapor(t));
    TAVREL_TRY(f.height, file.height_agl(t));
    TAVREL_CHECK(check_length("pressure", f.pressure->size(), points));
    TAVREL_CHECK(check_length("temperature", f.temperature->size(), points));
    TAVREL_CHECK(check_length("QVAPOR", f.qvapor->size(), points));
    TAVREL_CHECK(check_length("height", f.height->size(), points));
    return f;
}

Result<SurfaceFields> read_surface_fields(const TavrelFile& file, std::uint64_t t,
                                          const ComputeOptions& options) {
    SurfaceFields f;
    const std::size_t cells = grid_count(file.ny(), file.nx());
    TAVREL_TRY(f.psfc, file.psfc(t));
    TAVREL_TRY(f.t2, file.t2_with_options(t, options));
    TAVREL_TRY(f.q2, file.q2_with_options(t, options));
    TAVREL_CHECK(check_length("PSFC", f.psfc->size(), cells));
    TAVREL_CHECK(check_length("T2", f.t2.size(), cells));
    TAVREL_CHECK(check_length("Q2", f.q2.size(), cells));
    return f;
}

}  // namespace tavrel
