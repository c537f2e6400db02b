// One request: a registry variable or a raw file variable, at one time or stacked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "options.hpp"

namespace tavrel {

class TavrelFile;

struct VarOutput {
    std::vector<double> data;
    std::vector<std::uint64_t> shape;
    std::string units;
    std::string description;
};

Result<VarOutput> compute_variable(const TavrelFile& file, std::string_view name,
                                   std::optional<std::uint64_t> timeidx,
                                   const ComputeOptions& options);
Result<VarOutput> compute_all_times(const TavrelFile& file, std::string_view name,
                                    const ComputeOptions& options);

}  // namespace tavrel
