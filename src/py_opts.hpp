// The keyword options of one compute call, turned into the core's ComputeOptions.
#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "compute/options.hpp"
#include "py_errors.hpp"
#include "py_ref.hpp"

namespace tavrel::py {

// The options as the argument conversions leave them (absent = None or not passed).
struct OptionArgs {
    std::optional<std::string> units;
    std::optional<std::string> parcel_type;
    Ref storm_motion;  // any object; read by build_compute_options
    std::optional<double> top_m;
    std::optional<double> bottom_m;
    std::optional<double> depth_m;
    std::optional<double> parcel_pressure;
    std::optional<double> parcel_temperature;
    std::optional<double> parcel_dewpoint;
    std::optional<double> bottom_p;
    std::optional<double> top_p;
    std::optional<std::string> layer_type;
    std::optional<bool> use_virtual;
    std::optional<double> lake_interp;
    std::optional<bool> use_varint;
    std::optional<bool> use_liqskin;
};

// The record for a grid of ny by nx columns, or the ValueError of a malformed storm_motion.
PyOutcome<ComputeOptions> build_compute_options(std::uint64_t ny, std::uint64_t nx,
                                                OptionArgs args);

// One per-column field, checked against the grid and laid out row-major.
PyOutcome<std::vector<double>> flatten_field_2d(std::vector<std::vector<double>> rows,
                                                std::uint64_t ny, std::uint64_t nx,
                                                const char* name);

}  // namespace tavrel::py
