// The keyword options of one compute call, turned into the core's ComputeOptions.
#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "options.hpp"
#include "py_errors.hpp"
#include "py_ref.hpp"

namespace tavrel::py {

// The options as the argument conversions leave them: every option already in its field of
// the record except the storm motion, which is still the Python object (or empty).
struct OptionArgs {
    ComputeOptions options;
    Ref storm_motion;
};

// The record for a grid of ny by nx columns, or the ValueError of a malformed storm_motion.
PyOutcome<ComputeOptions> build_compute_options(std::uint64_t ny, std::uint64_t nx,
                                                OptionArgs args);

// One per-column field, checked against the grid and laid out row-major.
PyOutcome<std::vector<double>> flatten_field_2d(std::vector<std::vector<double>> rows,
                                                std::uint64_t ny, std::uint64_t nx,
                                                const char* name);

}  // namespace tavrel::py
