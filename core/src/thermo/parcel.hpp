// The parcel engine: lifting one parcel through one column for its CAPE, CIN, LCL and LFC, the
// choice of the parcel (surface-based, mixed-layer, most-unstable) and the equilibrium level.
//
// Profiles run bottom-up (pressure falling with the index): pressure hPa, temperature and
// dewpoint °C, height m above ground. The engine works on its own copy of the profile, held in
// a ParcelWork that the caller may reuse, so repeated calls do not allocate.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tavrel::thermo {

enum class ParcelType { SurfaceBased, MixedLayer, MostUnstable };

// Exactly "ml" or "mu" select those parcels; every other text is surface-based. Bytes are
// compared as given: callers lower-case the user's text first.
ParcelType parcel_type_from(std::string_view text);

// The parcel to lift: pressure hPa, temperature °C, dewpoint °C.
struct ParcelOrigin {
    double pressure;
    double temperature;
    double dewpoint;
};

struct ParcelResult {
    double cape;        // J/kg, ≥ 0
    double cin;         // J/kg, ≤ 0 (NaN only for NaN input)
    double lcl_height;  // m AGL
    double lfc_height;  // m AGL; NaN when the parcel is never buoyant
};

// The equilibrium level found by find_el: its pressure (hPa) and the environment temperature
// there (°C).
struct EquilibriumLevel {
    double pressure;
    double temperature;
};

// The engine's working profile (the starting point first, then the column), reused between
// calls.
struct ParcelWork {
    std::vector<double> pressure, temperature, dewpoint, height, log_pressure;
};

// CAPE, CIN, LCL and LFC of the parcel of `type` in the column (P, T, Td, z) started at
// (p0, T0, Td0). Units are guarded on the starting point alone: p0 > 2000 takes the whole
// profile as Pa, T0 > 150 as K. ml_depth and mu_depth (hPa) size the mixed layer and the
// most-unstable search; top_m (m AGL) lowers the top of the integration.
[[nodiscard]] ParcelResult parcel_cape_cin(ParcelWork& work, std::span<const double> pressure,
                                           std::span<const double> temperature,
                                           std::span<const double> dewpoint,
                                           std::span<const double> height, double p0, double t0,
                                           double td0, ParcelType type, double ml_depth,
                                           double mu_depth, std::optional<double> top_m);
// The same with a working profile of its own.
[[nodiscard]] ParcelResult parcel_cape_cin(std::span<const double> pressure,
                                           std::span<const double> temperature,
                                           std::span<const double> dewpoint,
                                           std::span<const double> height, double p0, double t0,
                                           double td0, ParcelType type, double ml_depth,
                                           double mu_depth, std::optional<double> top_m);
// The engine without unit guards, for a profile and parcel already in hPa and °C.
[[nodiscard]] ParcelResult lift_parcel(ParcelWork& work, std::span<const double> pressure,
                                       std::span<const double> temperature,
                                       std::span<const double> dewpoint,
                                       std::span<const double> height, ParcelOrigin start,
                                       ParcelType type, double ml_depth, double mu_depth,
                                       std::optional<double> top_m);

// The mean parcel of the lowest `depth` hPa: mean potential temperature brought to the bottom
// pressure, dewpoint from the mixing ratio of the mean pressure and dewpoint.
[[nodiscard]] ParcelOrigin mixed_layer_parcel(std::span<const double> pressure,
                                              std::span<const double> temperature,
                                              std::span<const double> dewpoint, double depth);
// The level of highest θe within `depth` hPa of the bottom (the lowest of equal maxima).
[[nodiscard]] ParcelOrigin most_unstable_parcel(std::span<const double> pressure,
                                                std::span<const double> temperature,
                                                std::span<const double> dewpoint, double depth);

// The equilibrium level of the parcel at the first level: the last downward buoyancy crossing at
// or above its LCL after it has been buoyant there. No unit guard: hPa and °C.
[[nodiscard]] std::optional<EquilibriumLevel> find_el(std::span<const double> pressure,
                                                      std::span<const double> temperature,
                                                      std::span<const double> dewpoint);

}  // namespace tavrel::thermo
