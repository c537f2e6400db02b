// Simulated radar reflectivity of the model's rain, snow and graupel: exponential size
// distributions with fixed or temperature- and amount-dependent intercepts, and an optional
// liquid skin on melting snow and graupel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "compute/grid_inputs.hpp"
#include "error.hpp"
#include "options.hpp"

namespace tavrel {

class TavrelFile;

// The inputs of every grid point: temperature (K), pressure (Pa), QVAPOR and the three
// hydrometeor mixing ratios (kg/kg), with the two switches.
struct ReflectivityInputs {
    std::span<const double> temp_k, pressure_pa, qvapor;
    const OptionalField& qrain;
    const OptionalField& qsnow;
    const OptionalField& qgraup;
    bool use_varint = false;
    bool use_liqskin = false;
};

// Equivalent reflectivity factor of grid point g in dBZ, at least -30 (NaN for NaN air).
// Without a QSNOW field, rain below freezing counts as snow.
double reflectivity_point(const ReflectivityInputs& in, std::size_t g);

Result<std::vector<double>> compute_dbz(const TavrelFile& file, std::uint64_t t,
                                        const ComputeOptions& options);
// The largest dbz of each column, under the same options.
Result<std::vector<double>> compute_maxdbz(const TavrelFile& file, std::uint64_t t,
                                           const ComputeOptions& options);

}  // namespace tavrel
