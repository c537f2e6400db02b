/*
 * Finds the effective inflow layer by lifting a surface-based parcel from every level but the top
 * and keeping the lowest contiguous run that qualifies. It returns the run's base and top heights
 * and its largest CAPE, plus the equilibrium-level height, interpolated in pressure, when the
 * strongest level's parcel has one; status tells which of these hold.
 */
#include "thermo/effective_layer.hpp"

#include <span>

#include "thermo/formulas.hpp"

namespace tavrel::thermo {

namespace {

constexpr double MIN_CAPE = 100.0;  // J/kg
constexpr double MIN_CIN = -250.0;  // J/kg

bool qualifies(const ParcelResult& r) { return r.cape >= MIN_CAPE && r.cin >= MIN_CIN; }

}  // namespace

EffectiveLayer find_effective_layer(const Sounding& sounding) {
    ParcelWork work;
    return find_effective_layer(sounding, work);
}

EffectiveLayer find_effective_layer(const Sounding& s, ParcelWork& work) {
    // Starts as status 2 with zero fields, the result when fewer than two levels exist or no level
    // qualifies.
    EffectiveLayer layer{2, 0.0, 0, 0.0, 0.0, 0.0};
    const std::size_t n = s.pressure.size();
    if (n < 2) return layer;
    const std::span<const double> p = s.pressure, t = s.temperature, td = s.dewpoint, z = s.height;

    bool in_run = false;
    std::size_t top = 0, best = 0;
    double best_cape = 0.0;
    // The lowest run of qualifying levels; the top point never starts a parcel.
    for (std::size_t b = 0; b + 1 < n; ++b) {
        const ParcelResult r =
            parcel_cape_cin(work, p.subspan(b), t.subspan(b), td.subspan(b), z.subspan(b), p[b],
                            t[b], td[b], ParcelType::SurfaceBased, 100.0, 300.0, std::nullopt);
        if (!qualifies(r)) {
            // Only the lowest run counts: the first failing level after it ends the search.
            if (in_run) break;
            continue;
        }
        if (!in_run) {
            in_run = true;
            layer.base_index = b;
            best = b;
            best_cape = r.cape;
        } else if (r.cape > best_cape) {
            best = b;
            best_cape = r.cape;
        }
        top = b;
    }
    if (!in_run) return layer;

    layer.max_cape = best_cape;
    layer.base_height = z[layer.base_index];
    layer.top_height = z[top];
    layer.status = 0;
    // The EL is sought from the level with the largest CAPE in the run, not from the run's base.
    const auto el = find_el(p.subspan(best), t.subspan(best), td.subspan(best));
    if (el && el->pressure > 0.0) {
        layer.el_height = interp_at_pressure(el->pressure, p, z);
        layer.status = 1;
    }
    return layer;
}

}  // namespace tavrel::thermo
