/*
 * Reads the column and surface fields that the parcel diagnostics use for one time, and checks
 * each against the grid before any index is taken. read_column_fields returns shared empty fields
 * at once for a plane with no columns. Otherwise it prefetches, reads four 3-D fields in a fixed
 * order and checks their sizes only after all four reads succeed. read_surface_fields reads PSFC
 * and the option-filled T2 and Q2, each checked against the column count.
 */
#include "compute/parcel_inputs.hpp"

#include <memory>
#include <string>

#include "compute/grid_inputs.hpp"
#include "grid.hpp"

namespace tavrel {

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
    file.prefetch(t, {BaseField::Pressure, BaseField::Theta, BaseField::Qvapor, BaseField::Geopt,
                      BaseField::Terrain});
    // unit picks the Pa or hPa getter; the size check is the same for both.
    TAVREL_TRY(f.pressure,
               unit == PressureUnit::Pascal ? file.pressure_pa(t) : file.pressure_hpa(t));
    TAVREL_TRY(f.temperature, file.temp_c(t));
    TAVREL_TRY(f.qvapor, file.qvapor(t));
    TAVREL_TRY(f.height, file.height_agl(t));
    // The checks follow all the reads, so a getter error is reported before any DimMismatch.
    TAVREL_CHECK(check_size(*f.pressure, points, "pressure"));
    TAVREL_CHECK(check_size(*f.temperature, points, "temperature"));
    TAVREL_CHECK(check_size(*f.qvapor, points, "QVAPOR"));
    TAVREL_CHECK(check_size(*f.height, points, "height"));
    return f;
}

Result<SurfaceFields> read_surface_fields(const TavrelFile& file, std::uint64_t t,
                                          const ComputeOptions& options) {
    SurfaceFields f;
    const std::size_t cells = grid_count(file.ny(), file.nx());
    TAVREL_TRY(f.psfc, file.psfc(t));
    TAVREL_TRY(f.t2, file.t2_with_options(t, options));
    TAVREL_TRY(f.q2, file.q2_with_options(t, options));
    TAVREL_CHECK(check_size(*f.psfc, cells, "PSFC"));
    // T2 and Q2 are held as plain vectors and checked directly, unlike the shared PSFC.
    TAVREL_CHECK(check_size(f.t2, cells, "T2"));
    TAVREL_CHECK(check_size(f.q2, cells, "Q2"));
    return f;
}

}  // namespace tavrel
