/*
 * Derives cloud diagnostics for one time from the QCLOUD and QICE mixing ratios, both read as
 * optional fields by read_condensate. condensate() sums the two at a flat level-major index, c +
 * k·columns. compute_ctt scans each column from the top level down and returns the temperature of
 * the first cloudy level it meets. compute_cloudfrac calls layer_cloud_cover once per pressure
 * layer, and each call writes one column-sized slice of a shared buffer. Columns run on the worker
 * pool, and each column writes only its own result.
 */
#include "compute/clouds.hpp"

#include <limits>

#include "elementwise.hpp"
#include "file.hpp"
#include "pool.hpp"

namespace tavrel {

namespace {

using Values = std::vector<double>;

// Each species is floored at 0 before the sum, so a small negative QCLOUD cannot hide real QICE at
// the same point.
double condensate(const OptionalField& qcloud, const OptionalField& qice, std::size_t g) {
    return floor_at(qcloud.at(g), 0.0) + floor_at(qice.at(g), 0.0);
}

struct Condensate {
    OptionalField qcloud, qice;
};

Result<Condensate> read_condensate(const TavrelFile& f, std::uint64_t t, const GridSize& g) {
    Condensate out;
    TAVREL_TRY(out.qcloud, read_optional_field(f, "QCLOUD", t, g));
    TAVREL_TRY(out.qice, read_optional_field(f, "QICE", t, g));
    return out;
}

}  // namespace

void layer_cloud_cover(std::span<double> out, double top, double bottom, std::span<const double> p,
                       const OptionalField& qcloud, const OptionalField& qice, const GridSize& g) {
    require(out.size() == g.columns && p.size() >= g.points,
            "layer_cloud_cover: index out of range");
    // Only the largest condensate inside the layer counts, so cover is all-or-nothing: a maximum
    // of 2e-6 gives 100.0 and 5e-7 gives 0.0. Both bounds are inclusive, so a level at exactly 800
    // hPa counts for both the low and the mid layer.
    parallel_map_into(out, no_scratch, [&](NoScratch, std::size_t c) {
        double most = 0.0;
        for (std::size_t k = 0; k < g.nz; ++k) {
            const double pk = level(p, g, c, k);
            if (top <= pk && pk <= bottom) {
                const double amount = condensate(qcloud, qice, c + k * g.columns);
                if (amount > most) most = amount;
            }
        }
        return most > CLOUD_THRESHOLD ? 100.0 : 0.0;
    });
}

Result<Values> compute_ctt(const TavrelFile& f, std::uint64_t t, const ComputeOptions&) {
    TAVREL_TRY(const GridSize g, grid_size(f));
    f.prefetch(t, {BaseField::Theta, BaseField::Pressure});
    TAVREL_TRY(SharedField tc, sized(f.temp_c(t), g.points, "T"));
    TAVREL_TRY(const Condensate q, read_condensate(f, t, g));
    // A clear column has no cloud top: NaN, not a temperature real storm tops reach.
    return parallel_map<double>(g.columns, no_scratch, [&](NoScratch, std::size_t c) {
        // `k-- > 0` visits nz−1 down to 0 and stops after level 0 without unsigned wraparound, so
        // the first cloudy level found has the largest index.
        for (std::size_t k = g.nz; k-- > 0;) {
            if (condensate(q.qcloud, q.qice, c + k * g.columns) > CLOUD_THRESHOLD) {
                return level(*tc, g, c, k);
            }
        }
        return std::numeric_limits<double>::quiet_NaN();
    });
}

Result<Values> compute_cloudfrac(const TavrelFile& f, std::uint64_t t, const ComputeOptions&) {
    TAVREL_TRY(const GridSize g, grid_size(f));
    TAVREL_TRY(SharedField p, sized(f.pressure_hpa(t), g.points, "P and PB"));
    TAVREL_TRY(const Condensate q, read_condensate(f, t, g));
    constexpr struct {
        double top, bottom;
    } LAYERS[] = {{800.0, 1100.0}, {450.0, 800.0}, {0.0, 450.0}};  // low, mid, high
    // Slice i starts at i·columns. With 100 columns, low fills 0–99, mid 100–199 and high 200–299.
    Values out = field_buffer(3 * g.columns);
    for (std::size_t i = 0; i < 3; ++i) {
        const std::span<double> layer(out.data() + i * g.columns, g.columns);
        layer_cloud_cover(layer, LAYERS[i].top, LAYERS[i].bottom, *p, q.qcloud, q.qice, g);
    }
    return out;
}

}  // namespace tavrel
