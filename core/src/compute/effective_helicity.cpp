/*
 * Computes storm-relative helicity over each column's effective inflow layer for one time. Winds
 * come from read_level_winds and read_10m_winds, are assembled into ColumnWinds, and are filled
 * per column into a reusable profile. The storm motion is the request's own, checked against the
 * column count, or otherwise the column's Bunkers right mover. effective_srh_over_layers takes
 * layers already found. compute_effective_srh finds each column's layer inside the same loop, with
 * ColumnWork carrying both scratch profiles, so the layers are never stored.
 */
#include "compute/effective_helicity.hpp"

#include <tuple>

#include "buffers.hpp"
#include "compute/effective.hpp"
#include "compute/wind_columns.hpp"
#include "file.hpp"
#include "pool.hpp"
#include "thermo/sounding.hpp"
#include "winds/profile.hpp"

namespace tavrel {

namespace {

using Values = std::vector<double>;

// Per piece of a loop: the parcel engine's working profile and one wind profile.
struct ColumnWork {
    thermo::ParcelWork parcel;
    WindProfile winds;
};

// The helicity over one column's layer; the profile's points and the sounding's are the same
// places, so the layer's base index cuts the profile.
double srh_over_layer(const ColumnWinds& winds, WindProfile& s, const thermo::EffectiveLayer& layer,
                      std::size_t c, const StormMotion& motion) {
    // No layer (status 2), or a base at or above the top, gives 0 before any profile is filled.
    if (layer.status == 2 || layer.base_height >= layer.top_height) return 0.0;
    winds.fill(c, s);
    const std::size_t base = layer.base_index;
    // The base index counts sounding points, so it must fall within the wind profile's points.
    require(base < s.z.size(), "effective layer based beyond its sounding");
    // At least two points from the base upward are needed. For example, 40 points with a base
    // index of 39 leave one point and give 0.
    if (s.z.size() - base < 2) return 0.0;  // a top below the base on falling heights
    double su, sv;
    if (motion.absent()) {
        // The Bunkers motion uses the whole column profile, not only the part from the base
        // upward.
        const winds::Wind right = winds::bunkers_motion(s.u, s.v, s.z).right;
        su = right.u;
        sv = right.v;
    } else {
        // Storm motion for column c, already checked against ncols.
        std::tie(su, sv) = motion.at(c);
    }
    // Dropping the points below the base makes the integral start at the layer base; top_height
    // ends it.
    const auto from_base = [base](const Values& x) {
        return std::span<const double>(x).subspan(base);
    };
    return winds::srh_from_profile(from_base(s.u), from_base(s.v), from_base(s.z), layer.top_height,
                                   su, sv)
        .total;
}

}  // namespace

Result<Values> effective_srh_over_layers(const TavrelFile& f, std::uint64_t t,
                                         const ComputeOptions& options,
                                         std::span<const thermo::EffectiveLayer> layers) {
    // Level winds are read before the 10-m winds, the same order as in compute_effective_srh.
    prefetch_profile_winds(f, t, false);
    WindReads w;
    TAVREL_CHECK(read_level_winds(f, t, w));
    TAVREL_CHECK(read_10m_winds(f, t, w));
    TAVREL_TRY(const ColumnWinds winds, ColumnWinds::make(f, w, false));
    TAVREL_CHECK(check_storm_motion(options.storm_motion, winds.ncols()));
    // One layer per column is required, since layers[c] is indexed by column.
    require(layers.size() == winds.ncols(), "effective layers of another grid");
    Values out = field_buffer(winds.ncols());
    parallel_map_into(
        std::span<double>(out), [&] { return winds.new_profile(); },
        [&](WindProfile& s, std::size_t c) {
            return srh_over_layer(winds, s, layers[c], c, options.storm_motion);
        });
    return out;
}

Result<Values> compute_effective_srh(const TavrelFile& f, std::uint64_t t,
                                     const ComputeOptions& options) {
    // The thermodynamic fields for the layers and the wind fields for the helicity are prefetched
    // together, since both are used in the one loop.
    f.prefetch(
        t, {BaseField::U, BaseField::V, BaseField::Sinalpha, BaseField::Cosalpha, BaseField::Geopt,
            BaseField::Terrain, BaseField::Pressure, BaseField::Theta, BaseField::Qvapor,
            BaseField::Psfc, BaseField::T2, BaseField::Q2, BaseField::U10, BaseField::V10});
    WindReads w;
    TAVREL_CHECK(read_level_winds(f, t, w));
    TAVREL_TRY(const ColumnFields levels, read_column_fields(f, t, PressureUnit::Hectopascal));
    TAVREL_TRY(const SurfaceFields surface, read_surface_fields(f, t, options));
    TAVREL_CHECK(read_10m_winds(f, t, w));
    TAVREL_TRY(const ColumnWinds winds, ColumnWinds::make(f, w, false));
    TAVREL_CHECK(check_storm_motion(options.storm_motion, winds.ncols()));
    Values out = field_buffer(winds.ncols());
    parallel_map_into(
        std::span<double>(out),
        [&] {
            // Each piece gets a fresh ParcelWork and a profile sized by ColumnWinds.
            return ColumnWork{{}, winds.new_profile()};
        },
        [&](ColumnWork& work, std::size_t c) {
            // The layer is found and used at once for this column only.
            const thermo::EffectiveLayer layer =
                effective_layer_of_column(levels, surface, work.parcel, c);
            return srh_over_layer(winds, work.winds, layer, c, options.storm_motion);
        });
    return out;
}

}  // namespace tavrel
