// The column wind profiles that the helicity, storm-motion and mean-wind diagnostics share:
// point 0 is the earth-rotated 10-m wind at height 0 (with PSFC in hPa where a pressure is
// carried), point k + 1 is model level k, earth-rotated, at its height above ground.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "compute/grid_inputs.hpp"
#include "error.hpp"
#include "file.hpp"
#include "options.hpp"

namespace tavrel {

using FieldSpan = std::span<const double>;

// A storm motion given as fields must hold one pair per column.
Result<void> check_storm_motion(const StormMotion& motion, std::size_t ncols);
// An optional height option, its default when absent; NaN is an InvalidParam naming it.
Result<double> height_option(const std::optional<double>& value, double fallback,
                             std::string_view name);

// The getters' fields of the profiles of one time, held while the profiles are in use.
struct WindReads {
    SharedField u, v, sin_a, cos_a, z;  // read_level_winds, in this order
    SharedField p_pa, psfc;             // Pa, where a profile carries pressure
    SharedField u10, v10;               // read_10m_winds
};
// Reads the file variables of the profiles (with the pressures when with_pressure) at once.
void prefetch_profile_winds(const TavrelFile& file, std::uint64_t t, bool with_pressure);
Result<void> read_level_winds(const TavrelFile& file, std::uint64_t t, WindReads& reads);
// The two halves of read_level_winds, for an entry that reads the 10-m winds between them.
Result<void> read_grid_winds(const TavrelFile& file, std::uint64_t t, WindReads& reads);
Result<void> read_angles_and_heights(const TavrelFile& file, std::uint64_t t, WindReads& reads);
Result<void> read_10m_winds(const TavrelFile& file, std::uint64_t t, WindReads& reads);

// One column's profile, reused from column to column by a piece of a parallel loop.
struct WindProfile {
    std::vector<double> u, v, z, p;  // m/s, m/s, m above ground, hPa
};

// The profiles over the fields read, all checked against the grid: grid-relative level winds
// and heights [nz][ny][nx], angles and 10-m winds [ny][nx]; the pressures (Pa, carried in
// hPa) only when with_pressure. The reads must outlive the object.
class ColumnWinds {
public:
    static Result<ColumnWinds> make(const TavrelFile& file, const WindReads& reads,
                                    bool with_pressure);

    std::size_t ncols() const { return ncols_; }
    std::size_t levels() const { return nz_ + 1; }
    // Scratch with room for one profile.
    WindProfile new_profile() const;
    // Fills u, v and z (and p when the pressures were given) with the profile of column c.
    void fill(std::size_t c, WindProfile& profile) const;

private:
    struct Fields {
        FieldSpan u, v, z, sin_a, cos_a, u10, v10;
        FieldSpan p_pa, psfc;
    };
    ColumnWinds(const Fields& fields, std::size_t ncols, std::size_t nz)
        : f_(fields), ncols_(ncols), nz_(nz) {}
    Fields f_;
    std::size_t ncols_;
    std::size_t nz_;
};

}  // namespace tavrel
