// The unit converter: 30 units, their accepted texts, and 60 convertible ordered pairs.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "error.hpp"

namespace tavrel {

enum class Unit : std::uint8_t {
    Kelvin,
    Celsius,
    Fahrenheit,
    Pascal,
    Hectopascal,
    Millibar,
    InchesOfMercury,
    MetersPerSecond,
    Knots,
    Mph,
    Kph,
    Meters,
    Decameters,
    Feet,
    Kilometers,
    Miles,
    KgPerKg,
    GramsPerKg,
    Percent,
    JoulesPerKg,
    Degrees,
    Radians,
    Dbz,
    PascalPerSecond,
    MicrobarsPerSecond,
    M2PerS2,
    PerSecond,
    Dimensionless,
    Millimeters,
    Inches,
};

// Lower-cases and trims the text, then matches it exactly against the accepted texts.
Result<Unit> parse_unit(std::string_view text);
// The variant name, e.g. "InchesOfMercury".
const char* unit_debug(Unit unit);

Result<double> convert_value(double x, Unit from, Unit to);
// Converts in place; on an error no value has changed.
Result<void> convert_values(std::vector<double>& values, Unit from, Unit to);

}  // namespace tavrel
