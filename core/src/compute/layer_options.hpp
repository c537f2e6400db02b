// Heights and depths that requests give for layers.
#pragma once

#include <cmath>
#include <optional>
#include <string>

#include "error.hpp"

namespace tavrel {

// The option's value, or the fallback when it is absent. A NaN names no height and is
// refused; an infinite bound is kept (it reaches past the end of every profile).
inline Result<double> layer_bound(std::optional<double> value, double fallback, const char* name) {
    if (!value) return fallback;
    if (std::isnan(*value)) return CoreError::InvalidParam(std::string(name) + " must not be NaN");
    return *value;
}

}  // namespace tavrel
