// The fields a column diagnostic reads, checked against the grid before any index is used,
// and the optional model fields (condensate and hydrometeors) read straight from the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "buffers.hpp"
#include "error.hpp"
#include "file.hpp"
#include "pool.hpp"

namespace tavrel {

// Sizes of the handle's grid.
struct GridSize {
    std::size_t nx, ny, nz;
    std::size_t columns;  // nx·ny
    std::size_t points;   // nx·ny·nz
};
Result<GridSize> grid_size(const TavrelFile& file);

// A DimMismatch naming the variable when the field holds fewer values than needed.
Result<void> check_size(std::span<const double> field, std::size_t needed, const char* variable);
// The getter's field once checked to hold `needed` values, or the getter's error.
Result<SharedField> sized(Result<SharedField> field, std::size_t needed, const char* variable);

// The value of level k of column c, for fields already checked to hold the whole grid.
inline double level(std::span<const double> field, const GridSize& g, std::size_t c,
                    std::size_t k) {
    return field[c + k * g.columns];
}

// body(i) for every grid point i < n on the worker pool, into a field buffer.
template <class Body>
std::vector<double> parallel_field(std::size_t n, Body body) {
    std::vector<double> out = field_buffer(n);
    parallel_map_into(std::span<double>(out), no_scratch,
                      [&](NoScratch, std::size_t i) { return body(i); });
    return out;
}

// An optional field of one time: absent (it could not be read) counts as zeros everywhere.
class OptionalField {
public:
    bool present() const { return present_; }
    // The value at grid point g (< the grid's point count); 0 when absent.
    double at(std::size_t g) const { return present_ ? values_[g] : 0.0; }

    friend Result<OptionalField> read_optional_field(const TavrelFile& file, const char* variable,
                                                     std::uint64_t t, const GridSize& grid);

private:
    std::vector<double> values_;
    bool present_ = false;
};

// Reads the variable of time t uncached. A failed read is no error (the field is absent); a
// field read but shorter than the grid is a DimMismatch naming it.
Result<OptionalField> read_optional_field(const TavrelFile& file, const char* variable,
                                          std::uint64_t t, const GridSize& grid);

}  // namespace tavrel
