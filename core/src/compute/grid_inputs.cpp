/*
 * Works out the grid's sizes with overflow checks and makes sure fields read from a file hold
 * enough values before any of them is indexed. grid_size multiplies nx·ny into the column count,
 * then by nz into the point count, and refuses grids whose counts pass a memory bound. check_size
 * and sized turn a short field into a DimMismatch that names the variable. read_optional_field
 * treats an unreadable variable as absent rather than as an error.
 */
#include "compute/grid_inputs.hpp"

#include <limits>
#include <string>

#include "grid.hpp"

namespace tavrel {

Result<GridSize> grid_size(const TavrelFile& file) {
    const auto columns = checked_mul(file.nx(), file.ny());
    // When the first product yields no value, points gets none either, so the single test below
    // covers both products.
    const auto points = columns ? checked_mul(*columns, file.nz()) : std::nullopt;
    // Results hold up to three 2-D fields.
    constexpr std::uint64_t limit = std::numeric_limits<std::size_t>::max() / sizeof(double) / 3;
    // The column count is tested as well as the point count because nz = 0 makes points 0, and
    // only the column test then catches a huge plane.
    if (!points || *points > limit || *columns > limit) {
        return CoreError::DimMismatch("grid too large for memory");
    }
    // Both counts are at most limit here, so the narrowing casts keep their values.
    return GridSize{static_cast<std::size_t>(file.nx()), static_cast<std::size_t>(file.ny()),
                    static_cast<std::size_t>(file.nz()), static_cast<std::size_t>(*columns),
                    static_cast<std::size_t>(*points)};
}

Result<void> check_size(std::span<const double> field, std::size_t needed, const char* variable) {
    // A field longer than needed passes; only too few values fail.
    if (field.size() >= needed) return {};
    return CoreError::DimMismatch(std::string(variable) + " has " + std::to_string(field.size()) +
                                  " values, the grid needs " + std::to_string(needed));
}

Result<SharedField> sized(Result<SharedField> field, std::size_t needed, const char* variable) {
    // A getter error passes through untouched; only a successful but short field becomes a
    // DimMismatch.
    if (field.ok()) TAVREL_CHECK(check_size(*field.value(), needed, variable));
    return field;
}

Result<OptionalField> read_optional_field(const TavrelFile& file, const char* variable,
                                          std::uint64_t t, const GridSize& grid) {
    OptionalField field;
    auto values = file.reader().read_time_slice_f64(variable, t);
    // The read's error is dropped and the field stays absent, so at() yields 0 everywhere.
    if (!values.ok()) return field;
    TAVREL_CHECK(check_size(values.value(), grid.points, variable));
    // The values are stored only after the size check, so present_ is never true with fewer than
    // grid.points values.
    field.values_ = std::move(values).value();
    field.present_ = true;
    return field;
}

}  // namespace tavrel
