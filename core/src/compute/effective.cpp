/*
 * Finds the effective inflow layer of every column for one time and reports its heights or its
 * largest CAPE. effective_layers reads the level fields in hPa and the surface fields. It then
 * builds each column's sounding with its surface point and runs find_effective_layer on the pool,
 * with one ParcelWork reused across each piece of the loop. The two compute functions lay the
 * layers out as fields. A column whose layer is not found keeps whatever field_buffer put in its
 * slots.
 */
#include "compute/effective.hpp"

#include <utility>

#include "buffers.hpp"
#include "compute/parcel_inputs.hpp"
#include "file.hpp"
#include "pool.hpp"
#include "thermo/effective_layer.hpp"
#include "thermo/sounding.hpp"

namespace tavrel {

namespace {

using Values = std::vector<double>;

// Status 2 alone means no layer. Any other status counts as found here, including layers without
// an equilibrium level.
bool found(const thermo::EffectiveLayer& layer) { return layer.status != 2; }

}  // namespace

thermo::EffectiveLayer effective_layer_of_column(const ColumnFields& g, const SurfaceFields& s,
                                                 thermo::ParcelWork& work, std::size_t c) {
    const thermo::Sounding sounding =
        thermo::column_with_surface(*g.pressure, *g.temperature, *g.qvapor, *g.height, (*s.psfc)[c],
                                    s.t2[c], s.q2[c], g.nz, g.ncols, c);
    return thermo::find_effective_layer(sounding, work);
}

Result<std::vector<thermo::EffectiveLayer>> effective_layers(const TavrelFile& file,
                                                             std::uint64_t t,
                                                             const ComputeOptions& options) {
    TAVREL_TRY(const ColumnFields g, read_column_fields(file, t, PressureUnit::Hectopascal));
    TAVREL_TRY(const SurfaceFields s, read_surface_fields(file, t, options));
    return parallel_map<thermo::EffectiveLayer>(
        g.ncols, [] { return thermo::ParcelWork{}; },
        [&](thermo::ParcelWork& work, std::size_t c) {
            return effective_layer_of_column(g, s, work, c);
        });
}

Result<Values> compute_effective_inflow(const TavrelFile& file, std::uint64_t t,
                                        const ComputeOptions& options) {
    TAVREL_TRY(const auto layers, effective_layers(file, t, options));
    const std::size_t n = layers.size();
    // All bases fill slots [0, n) and all tops fill slots [n, 2n), so column c's top is at n + c.
    Values out = field_buffer(2 * n);
    for (std::size_t c = 0; c < n; ++c) {
        if (!found(layers[c])) continue;
        out[c] = layers[c].base_height;
        out[n + c] = layers[c].top_height;
    }
    return out;
}

Result<Values> compute_effective_cape(const TavrelFile& file, std::uint64_t t,
                                      const ComputeOptions& options) {
    TAVREL_TRY(const auto layers, effective_layers(file, t, options));
    Values out = field_buffer(layers.size());
    for (std::size_t c = 0; c < layers.size(); ++c) {
        // max_cape is taken over the layer's parcels and is written only for found layers.
        if (found(layers[c])) out[c] = layers[c].max_cape;
    }
    return out;
}

}  // namespace tavrel
