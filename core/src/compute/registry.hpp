// The catalogue of every computed variable, in its fixed order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "options.hpp"

namespace tavrel {

class TavrelFile;

using ComputeFn = Result<std::vector<double>> (*)(const TavrelFile& file, std::uint64_t t,
                                                  const ComputeOptions& options);

struct VariableDef {
    std::string_view name;
    std::span<const std::string_view> aliases;
    std::string_view description;
    std::string_view units;
    ComputeFn compute;
    bool is_3d;
};

inline constexpr std::size_t VARIABLE_COUNT = 85;
extern const std::array<VariableDef, VARIABLE_COUNT> VARIABLE_REGISTRY;

// The record whose name or alias equals the fully lower-cased name, or nullptr.
const VariableDef* find_variable(std::string_view name);

}  // namespace tavrel
