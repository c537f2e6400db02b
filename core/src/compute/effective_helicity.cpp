#include "compute/effective_helicity.hpp"

#include <tuple>

#include "buffers.hpp"
#include "compute/wind_columns.hpp"
#include "file.hpp"
#include "pool.hpp"
#include "thermo/sounding.hpp"
#include "winds/profile.hpp"

namespace tavrel {

namespace {

using Values = std::vector<double>;

// The fields of the soundings: levels, then the surface point of each column.
struct SoundingInputs {
    SharedField p_hpa, temp_c, qvapor, psfc;
    Values t2, q2;
};

Result<SoundingInputs> read_soundings(const TavrelFile& f, std::uint64_t t,
                                      const ComputeOptions& options) {
    TAVREL_TRY(SharedField p, f.pressure_hpa(t));
    TAVREL_TRY(SharedField tc, f.temp_c(t));
    TAVREL_TRY(SharedField qv, f.qvapor(t));
    TAVREL_TRY(SharedField psfc, f.psfc(t));
    TAVREL_TRY(Values t2, f.t2_with_options(t, options));
    TAVREL_TRY(Values q2, f.q2_with_options(t, options));
    const std::size_t ncols = f.nx() * f.ny();
    const std::size_t points = ncols * f.nz();
    TAVREL_CHECK(check_field_size(*p, points, "pressure"));
    TAVREL_CHECK(check_field_size(*tc, points, "temperature"));
    TAVREL_CHECK(check_field_size(*qv, points, "QVAPOR"));
    TAVREL_CHECK(check_field_size(*psfc, ncols, "PSFC"));
    TAVREL_CHECK(check_field_size(t2, ncols, "T2"));
    TAVREL_CHECK(check_field_size(q2, ncols, "Q2"));
    return SoundingInputs{p, tc, qv, psfc, std::move(t2), std::move(q2)};
}

thermo::EffectiveLayer effective_layer_column(const SoundingInputs& s, FieldSpan height_agl,
                                              std::size_t nz, std::size_t ncols, std::size_t c) {
    const thermo::Sounding sounding = thermo::column_with_surface(
        *s.p_hpa, *s.temp_c, *s.qvapor, height_agl, (*s.psfc)[c], s.t2[c], s.q2[c], nz, ncols, c);
    return thermo::find_effective_layer(sounding);
}

// The helicity over one column's layer; the profile's points and the sounding's are the same
// places, so the layer's base index cuts the profile.
double srh_over_layer(const ColumnWinds& winds, WindProfile& s, const thermo::EffectiveLayer& layer,
                      std::size_t c, const StormMotion& motion) {
    if (layer.status == 2 || layer.base_height >= layer.top_height) return 0.0;
    winds.fill(c, s);
    const std::size_t base = layer.base_index;
    require(base < s.z.size(), "effective layer based beyond its sounding");
    if (s.z.size() - base < 2) return 0.0;  // a top below the base on falling heights
    double su, sv;
    if (motion.absent()) {
        const winds::Wind right = winds::bunkers_motion(s.u, s.v, s.z).right;
        su = right.u;
        sv = right.v;
    } else {
        std::tie(su, sv) = motion.at(c);
    }
    const auto from_base = [base](const Values& x) {
        return std::span<const double>(x).subspan(base);
    };
    return winds::srh_from_profile(from_base(s.u), from_base(s.v), from_base(s.z), layer.top_height,
                                   su, sv)
        .total;
}

}  // namespace

Result<std::vector<thermo::EffectiveLayer>> effective_layer_grid(const TavrelFile& f,
                                                                 std::uint64_t t,
                                                                 const ComputeOptions& options) {
    TAVREL_TRY(SharedField z, f.height_agl(t));
    TAVREL_TRY(const SoundingInputs s, read_soundings(f, t, options));
    const std::size_t ncols = f.nx() * f.ny();
    const std::size_t nz = f.nz();
    TAVREL_CHECK(check_field_size(*z, ncols * nz, "height above ground"));
    return parallel_map<thermo::EffectiveLayer>(ncols, no_scratch, [&](NoScratch&, std::size_t c) {
        return effective_layer_column(s, *z, nz, ncols, c);
    });
}

Result<Values> effective_srh_over_layers(const TavrelFile& f, std::uint64_t t,
                                         const ComputeOptions& options,
                                         std::span<const thermo::EffectiveLayer> layers) {
    WindReads w;
    TAVREL_CHECK(read_level_winds(f, t, w));
    TAVREL_CHECK(read_10m_winds(f, t, w));
    TAVREL_TRY(const ColumnWinds winds, ColumnWinds::make(f, w, false));
    TAVREL_CHECK(check_storm_motion(options.storm_motion, winds.ncols()));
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
    WindReads w;
    TAVREL_CHECK(read_level_winds(f, t, w));
    TAVREL_TRY(const SoundingInputs s, read_soundings(f, t, options));
    TAVREL_CHECK(read_10m_winds(f, t, w));
    TAVREL_TRY(const ColumnWinds winds, ColumnWinds::make(f, w, false));
    TAVREL_CHECK(check_storm_motion(options.storm_motion, winds.ncols()));
    const std::size_t nz = f.nz();
    const std::size_t ncols = winds.ncols();
    Values out = field_buffer(ncols);
    parallel_map_into(
        std::span<double>(out), [&] { return winds.new_profile(); },
        [&](WindProfile& p, std::size_t c) {
            const thermo::EffectiveLayer layer = effective_layer_column(s, *w.z, nz, ncols, c);
            return srh_over_layer(winds, p, layer, c, options.storm_motion);
        });
    return out;
}

}  // namespace tavrel
