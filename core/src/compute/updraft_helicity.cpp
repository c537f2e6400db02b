#include "compute/updraft_helicity.hpp"

#include <cmath>
#include <span>

#include "buffers.hpp"
#include "compute/grid_inputs.hpp"
#include "compute/wind_columns.hpp"
#include "elementwise.hpp"
#include "file.hpp"
#include "winds/derivatives.hpp"

namespace tavrel {

namespace {

using Values = std::vector<double>;

// MAPFAC_M of time t, or 1.0 everywhere when the file has none to read.
Result<Values> map_factors(const TavrelFile& file, std::uint64_t t, std::size_t ncols) {
    auto read = file.reader().read_time_slice_f64("MAPFAC_M", t);
    if (!read.ok()) return Values(ncols, 1.0);
    TAVREL_CHECK(check_size(read.value(), ncols, "MAPFAC_M"));
    return std::move(read).value();
}

// w·ζ of level k. MAPFAC_M is grid distance over earth distance, so the grid differences
// are scaled up by it to give derivatives on the earth.
Values helicity_density(const TavrelFile& file, std::span<const double> w,
                        std::span<const double> u, std::span<const double> v, const Values& mapfac,
                        std::size_t k) {
    const std::size_t nx = file.nx(), ny = file.ny(), ncols = nx * ny;
    const std::size_t at = k * ncols;
    Values p = winds::relative_vorticity(u.subspan(at, ncols), v.subspan(at, ncols), nx, ny,
                                         file.dx(), file.dy());
    for (std::size_t c = 0; c < ncols; ++c) p[c] = w[at + c] * (p[c] * mapfac[c]);
    return p;
}

// The layer integral of one quantity over one segment between two levels.
struct Segment {
    double z_lo, z_hi;  // level heights
    double lo, hi;      // the part of the layer inside the segment

    double value_at(double h, double x_lo, double x_hi) const {
        if (std::fabs(z_hi - z_lo) < 1e-6) return (x_lo + x_hi) * 0.5;
        return x_lo + (x_hi - x_lo) * ((h - z_lo) / (z_hi - z_lo));
    }
    double integral(double x_lo, double x_hi) const {
        const double a = lo == z_lo ? x_lo : value_at(lo, x_lo, x_hi);
        const double b = hi == z_hi ? x_hi : value_at(hi, x_lo, x_hi);
        return ((a + b) * 0.5) * (hi - lo);
    }
};

// Running sums of one column: ∫w dz, the depth covered and ∫w·ζ dz.
struct ColumnSums {
    double w = 0.0;
    double depth = 0.0;
    double helicity = 0.0;
};

}  // namespace

Result<Values> compute_uhel(const TavrelFile& file, std::uint64_t t,
                            const ComputeOptions& options) {
    file.prefetch(t,
                  {BaseField::W, BaseField::U, BaseField::V, BaseField::Geopt, BaseField::Terrain});
    TAVREL_TRY(SharedField w, file.w_destag(t));
    TAVREL_TRY(SharedField u, file.u_destag(t));
    TAVREL_TRY(SharedField v, file.v_destag(t));
    TAVREL_TRY(SharedField z, file.height_agl(t));
    TAVREL_TRY(const double bottom, height_option(options.bottom_m, 2000.0, "bottom_m"));
    TAVREL_TRY(const double top, height_option(options.top_m, 5000.0, "top_m"));
    const std::size_t ncols = file.nx() * file.ny(), nz = file.nz();
    TAVREL_TRY(const Values mapfac, map_factors(file, t, ncols));
    Values out = field_buffer(ncols);
    if (nz < 2) return out;
    for (const SharedField& f : {w, u, v, z})
        require(f->size() >= nz * ncols, "field shorter than the grid");

    // Level by level over all columns: each column still sums its segments bottom-up.
    std::vector<ColumnSums> sums(ncols);
    Values below = helicity_density(file, *w, *u, *v, mapfac, 0);
    for (std::size_t k = 0; k + 1 < nz; ++k) {
        Values above = helicity_density(file, *w, *u, *v, mapfac, k + 1);
        const double* z0 = z->data() + k * ncols;
        const double* z1 = z0 + ncols;
        const double* w0 = w->data() + k * ncols;
        const double* w1 = w0 + ncols;
        for (std::size_t c = 0; c < ncols; ++c) {
            if (z1[c] <= bottom || z0[c] >= top) continue;
            const Segment s{z0[c], z1[c], floor_at(z0[c], bottom), z1[c] < top ? z1[c] : top};
            if (s.hi - s.lo <= 0.0) continue;
            ColumnSums& col = sums[c];
            col.w += s.integral(w0[c], w1[c]);
            col.depth += s.hi - s.lo;
            col.helicity += s.integral(below[c], above[c]);
        }
        below = std::move(above);
    }
    for (std::size_t c = 0; c < ncols; ++c) {
        const ColumnSums& col = sums[c];
        // A NaN mean is not known to sink: the column keeps its NaN integral.
        const bool not_rising = col.depth <= 0.0 || col.w / col.depth <= 0.0;
        out[c] = not_rising ? 0.0 : col.helicity;
    }
    return out;
}

}  // namespace tavrel
