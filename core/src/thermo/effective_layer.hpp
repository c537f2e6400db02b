// The effective inflow layer of a sounding: the lowest run of levels whose own parcels have
// CAPE ≥ 100 J/kg and CIN ≥ −250 J/kg.
#pragma once

#include <cstdint>

#include "thermo/parcel.hpp"
#include "thermo/sounding.hpp"

namespace tavrel::thermo {

struct EffectiveLayer {
    std::uint64_t status;  // 0: layer, no equilibrium level; 1: layer and EL; 2: no layer
    double el_height;      // m AGL, with status 1
    std::uint64_t base_index;
    double base_height;  // m AGL
    double top_height;   // m AGL
    double max_cape;     // J/kg
};

[[nodiscard]] EffectiveLayer find_effective_layer(const Sounding& sounding);
// The same, lifting the parcels in a working profile the caller reuses.
[[nodiscard]] EffectiveLayer find_effective_layer(const Sounding& sounding, ParcelWork& work);

}  // namespace tavrel::thermo
