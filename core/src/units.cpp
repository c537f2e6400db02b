/*
 * Parses unit names into Unit values and converts numbers between units. parse_unit normalizes the
 * text and looks it up in UNIT_TEXTS. convert_value and convert_values look up the ordered (from,
 * to) pair in CONVERSIONS, where each row carries a single-value formula and a matching in-place
 * loop over a span. Identical units return at once without a lookup, and a pair missing from the
 * table gives a UnitConversion error that names both units through unit_debug, which indexes
 * UNIT_NAMES by the enumeration's number.
 */
#include "units.hpp"

#include <array>
#include <span>
#include <string>

#include "text.hpp"

namespace tavrel {

namespace {

// Several aliases can map to the same unit.
struct UnitText {
    std::string_view text;
    Unit unit;
};

// The keys are lower-case so they can match the normalized input. A key matches only in full, so
// "kts" is found and "kts." is not.
constexpr UnitText UNIT_TEXTS[] = {
    {"k", Unit::Kelvin},
    {"kelvin", Unit::Kelvin},
    {"c", Unit::Celsius},
    {"degc", Unit::Celsius},
    {"celsius", Unit::Celsius},
    {"degree_celsius", Unit::Celsius},
    {"degrees_celsius", Unit::Celsius},
    {"f", Unit::Fahrenheit},
    {"degf", Unit::Fahrenheit},
    {"fahrenheit", Unit::Fahrenheit},
    {"degrees_fahrenheit", Unit::Fahrenheit},
    {"pa", Unit::Pascal},
    {"pascal", Unit::Pascal},
    {"pascals", Unit::Pascal},
    {"hpa", Unit::Hectopascal},
    {"hectopascal", Unit::Hectopascal},
    {"hectopascals", Unit::Hectopascal},
    {"mb", Unit::Millibar},
    {"mbar", Unit::Millibar},
    {"millibar", Unit::Millibar},
    {"millibars", Unit::Millibar},
    {"inhg", Unit::InchesOfMercury},
    {"incheshg", Unit::InchesOfMercury},
    {"inches_hg", Unit::InchesOfMercury},
    {"m/s", Unit::MetersPerSecond},
    {"mps", Unit::MetersPerSecond},
    {"ms-1", Unit::MetersPerSecond},
    {"m s-1", Unit::MetersPerSecond},
    {"m_s-1", Unit::MetersPerSecond},
    {"meters_per_second", Unit::MetersPerSecond},
    {"kt", Unit::Knots},
    {"kts", Unit::Knots},
    {"knot", Unit::Knots},
    {"knots", Unit::Knots},
    {"mph", Unit::Mph},
    {"mi/h", Unit::Mph},
    {"kph", Unit::Kph},
    {"kmh", Unit::Kph},
    {"km/h", Unit::Kph},
    {"m", Unit::Meters},
    {"meter", Unit::Meters},
    {"meters", Unit::Meters},
    {"dam", Unit::Decameters},
    {"dkm", Unit::Decameters},
    {"decameter", Unit::Decameters},
    {"decameters", Unit::Decameters},
    {"ft", Unit::Feet},
    {"feet", Unit::Feet},
    {"foot", Unit::Feet},
    {"km", Unit::Kilometers},
    {"kilometers", Unit::Kilometers},
    {"mi", Unit::Miles},
    {"miles", Unit::Miles},
    {"kg/kg", Unit::KgPerKg},
    {"kg kg-1", Unit::KgPerKg},
    {"g/kg", Unit::GramsPerKg},
    {"g kg-1", Unit::GramsPerKg},
    {"%", Unit::Percent},
    {"percent", Unit::Percent},
    {"j/kg", Unit::JoulesPerKg},
    {"j kg-1", Unit::JoulesPerKg},
    {"joules_per_kg", Unit::JoulesPerKg},
    {"deg", Unit::Degrees},
    {"degree", Unit::Degrees},
    {"degrees", Unit::Degrees},
    {"rad", Unit::Radians},
    {"radians", Unit::Radians},
    {"dbz", Unit::Dbz},
    {"pa/s", Unit::PascalPerSecond},
    {"pa s-1", Unit::PascalPerSecond},
    {"ub/s", Unit::MicrobarsPerSecond},
    {"microbar/s", Unit::MicrobarsPerSecond},
    {"m2/s2", Unit::M2PerS2},
    {"m2 s-2", Unit::M2PerS2},
    {"m^2/s^2", Unit::M2PerS2},
    {"/s", Unit::PerSecond},
    {"s-1", Unit::PerSecond},
    {"1/s", Unit::PerSecond},
    {"", Unit::Dimensionless},
    {"none", Unit::Dimensionless},
    {"unitless", Unit::Dimensionless},
    {"dimensionless", Unit::Dimensionless},
    {"mm", Unit::Millimeters},
    {"millimeters", Unit::Millimeters},
    {"in", Unit::Inches},
    {"inches", Unit::Inches},
};

// Indexed by the enumeration's numbers.
constexpr std::array<const char*, 30> UNIT_NAMES = {
    "Kelvin",
    "Celsius",
    "Fahrenheit",
    "Pascal",
    "Hectopascal",
    "Millibar",
    "InchesOfMercury",
    "MetersPerSecond",
    "Knots",
    "Mph",
    "Kph",
    "Meters",
    "Decameters",
    "Feet",
    "Kilometers",
    "Miles",
    "KgPerKg",
    "GramsPerKg",
    "Percent",
    "JoulesPerKg",
    "Degrees",
    "Radians",
    "Dbz",
    "PascalPerSecond",
    "MicrobarsPerSecond",
    "M2PerS2",
    "PerSecond",
    "Dimensionless",
    "Millimeters",
    "Inches",
};

// Each formula is written as separate statements so that every step is one float64
// operation, in the order the conversion table gives it.

// Temperature
double k_to_c(double x) { return x - 273.15; }
// For example, 300 K gives 26.85, ×9 = 241.65, /5 = 48.33, +32 = 80.33 °F.
double k_to_f(double x) {
    const double c = x - 273.15;
    const double n = c * 9.0;
    const double d = n / 5.0;
    return d + 32.0;
}
double c_to_k(double x) { return x + 273.15; }
// For example, 20 °C gives 180, /5 = 36, +32 = 68 °F.
double c_to_f(double x) {
    const double n = x * 9.0;
    const double d = n / 5.0;
    return d + 32.0;
}
// For example, 212 °F gives 180, ×5 = 900, /9 = 100 °C.
double f_to_c(double x) {
    const double a = x - 32.0;
    const double n = a * 5.0;
    return n / 9.0;
}
// Goes through Celsius, so 212 °F becomes 373.15 K.
double f_to_k(double x) {
    const double c = f_to_c(x);
    return c + 273.15;
}

// Pressure
double unchanged(double x) { return x; }
// One formula serves every pair that differs by a factor of 100, such as hPa and mb to Pa, and km
// to dam.
double times_100(double x) { return x * 100.0; }
double over_100(double x) { return x / 100.0; }
double pa_to_inhg(double x) { return x / 3386.39; }
// Goes through Pa: 1013.25 hPa becomes 101325 Pa, about 29.92 inHg.
double hpa_to_inhg(double x) {
    const double pa = x * 100.0;
    return pa / 3386.39;
}
double inhg_to_pa(double x) { return x * 3386.39; }
// For example, 29.92 inHg becomes about 101320.8 Pa, or 1013.21 hPa.
double inhg_to_hpa(double x) {
    const double pa = x * 3386.39;
    return pa / 100.0;
}

// Speed
double ms_to_kt(double x) { return x / 0.514444; }
double ms_to_mph(double x) { return x / 0.44704; }
double ms_to_kph(double x) { return x * 3.6; }
double kt_to_ms(double x) { return x * 0.514444; }
// Goes through m/s: 10 kt becomes 5.14444 m/s, about 11.51 mph.
double kt_to_mph(double x) {
    const double ms = x * 0.514444;
    return ms / 0.44704;
}
double kt_to_kph(double x) {
    const double ms = x * 0.514444;
    return ms * 3.6;
}
double mph_to_ms(double x) { return x * 0.44704; }
double mph_to_kt(double x) {
    const double ms = x * 0.44704;
    return ms / 0.514444;
}
double mph_to_kph(double x) { return x * 1.60934; }
double kph_to_ms(double x) { return x / 3.6; }
// 1.8519984 is 3.6 × 0.514444, so one division matches going through m/s.
double kph_to_kt(double x) { return x / 1.8519984; }
double kph_to_mph(double x) { return x / 1.60934; }

// Length
double over_10(double x) { return x / 10.0; }
double times_10(double x) { return x * 10.0; }
double over_1000(double x) { return x / 1000.0; }
double times_1000(double x) { return x * 1000.0; }
// For example, 1000 m is about 3280.84 ft.
double m_to_ft(double x) { return x / 0.3048; }
double m_to_mi(double x) { return x / 1609.344; }
// Goes through metres: 1 dam is 10 m, about 32.81 ft.
double dam_to_ft(double x) {
    const double m = x * 10.0;
    return m / 0.3048;
}
double dam_to_mi(double x) {
    const double m = x * 10.0;
    return m / 1609.344;
}
double ft_to_m(double x) { return x * 0.3048; }
double ft_to_dam(double x) {
    const double m = x * 0.3048;
    return m / 10.0;
}
double ft_to_km(double x) {
    const double m = x * 0.3048;
    return m / 1000.0;
}
// Uses 5280 ft per mile directly, without going through metres: 10560 ft is 2 mi.
double ft_to_mi(double x) { return x / 5280.0; }
double km_to_ft(double x) {
    const double m = x * 1000.0;
    return m / 0.3048;
}
double km_to_mi(double x) { return x / 1.60934; }
double mi_to_m(double x) { return x * 1609.344; }
double mi_to_dam(double x) {
    const double m = x * 1609.344;
    return m / 10.0;
}
double mi_to_ft(double x) { return x * 5280.0; }
double mi_to_km(double x) { return x * 1.60934; }
double mm_to_in(double x) { return x / 25.4; }
double in_to_mm(double x) { return x * 25.4; }

// Other
double deg_to_rad(double x) {
    // Multiplies before dividing: 180° becomes π·180 and then π rad.
    const double n = x * 3.141592653589793;
    return n / 180.0;
}
double rad_to_deg(double x) {
    const double n = x * 180.0;
    return n / 3.141592653589793;
}

using Formula = double (*)(double);
using BulkFormula = void (*)(std::span<double>);

// One loop per formula, so the compiler sees the formula inline rather than a call per value.
template <Formula F>
void convert_all(std::span<double> values) {
    // Replaces every element in place.
    for (double& x : values) x = F(x);
}

// One table row: the ordered pair plus both forms of its formula.
struct Conversion {
    Unit from;
    Unit to;
    Formula one;
    BulkFormula all;
};

// The template parameter gives each formula its own convert_all instance, so a row's single-value
// and bulk forms always apply the same formula.
template <Formula F>
constexpr Conversion pair(Unit from, Unit to) {
    return {from, to, F, convert_all<F>};
}

using U = Unit;

// Only the listed ordered pairs convert, and each direction is its own row. Units such as Percent,
// Dbz, JoulesPerKg and Dimensionless have no rows, so they convert only to themselves.
constexpr Conversion CONVERSIONS[] = {
    pair<k_to_c>(U::Kelvin, U::Celsius),
    pair<k_to_f>(U::Kelvin, U::Fahrenheit),
    pair<c_to_k>(U::Celsius, U::Kelvin),
    pair<c_to_f>(U::Celsius, U::Fahrenheit),
    pair<f_to_k>(U::Fahrenheit, U::Kelvin),
    pair<f_to_c>(U::Fahrenheit, U::Celsius),

    pair<over_100>(U::Pascal, U::Hectopascal),
    pair<over_100>(U::Pascal, U::Millibar),
    pair<pa_to_inhg>(U::Pascal, U::InchesOfMercury),
    pair<times_100>(U::Hectopascal, U::Pascal),
    pair<unchanged>(U::Hectopascal, U::Millibar),
    pair<hpa_to_inhg>(U::Hectopascal, U::InchesOfMercury),
    pair<times_100>(U::Millibar, U::Pascal),
    pair<unchanged>(U::Millibar, U::Hectopascal),
    pair<hpa_to_inhg>(U::Millibar, U::InchesOfMercury),
    pair<inhg_to_pa>(U::InchesOfMercury, U::Pascal),
    pair<inhg_to_hpa>(U::InchesOfMercury, U::Hectopascal),
    pair<inhg_to_hpa>(U::InchesOfMercury, U::Millibar),

    pair<ms_to_kt>(U::MetersPerSecond, U::Knots),
    pair<ms_to_mph>(U::MetersPerSecond, U::Mph),
    pair<ms_to_kph>(U::MetersPerSecond, U::Kph),
    pair<kt_to_ms>(U::Knots, U::MetersPerSecond),
    pair<kt_to_mph>(U::Knots, U::Mph),
    pair<kt_to_kph>(U::Knots, U::Kph),
    pair<mph_to_ms>(U::Mph, U::MetersPerSecond),
    pair<mph_to_kt>(U::Mph, U::Knots),
    pair<mph_to_kph>(U::Mph, U::Kph),
    pair<kph_to_ms>(U::Kph, U::MetersPerSecond),
    pair<kph_to_kt>(U::Kph, U::Knots),
    pair<kph_to_mph>(U::Kph, U::Mph),

    pair<over_10>(U::Meters, U::Decameters),
    pair<m_to_ft>(U::Meters, U::Feet),
    pair<over_1000>(U::Meters, U::Kilometers),
    pair<m_to_mi>(U::Meters, U::Miles),
    pair<times_1000>(U::Meters, U::Millimeters),
    pair<times_10>(U::Decameters, U::Meters),
    pair<dam_to_ft>(U::Decameters, U::Feet),
    pair<over_100>(U::Decameters, U::Kilometers),
    pair<dam_to_mi>(U::Decameters, U::Miles),
    pair<ft_to_m>(U::Feet, U::Meters),
    pair<ft_to_dam>(U::Feet, U::Decameters),
    pair<ft_to_km>(U::Feet, U::Kilometers),
    pair<ft_to_mi>(U::Feet, U::Miles),
    pair<times_1000>(U::Kilometers, U::Meters),
    pair<times_100>(U::Kilometers, U::Decameters),
    pair<km_to_ft>(U::Kilometers, U::Feet),
    pair<km_to_mi>(U::Kilometers, U::Miles),
    pair<mi_to_m>(U::Miles, U::Meters),
    pair<mi_to_dam>(U::Miles, U::Decameters),
    pair<mi_to_ft>(U::Miles, U::Feet),
    pair<mi_to_km>(U::Miles, U::Kilometers),
    pair<over_1000>(U::Millimeters, U::Meters),
    pair<mm_to_in>(U::Millimeters, U::Inches),
    pair<in_to_mm>(U::Inches, U::Millimeters),

    pair<times_1000>(U::KgPerKg, U::GramsPerKg),
    pair<over_1000>(U::GramsPerKg, U::KgPerKg),
    pair<deg_to_rad>(U::Degrees, U::Radians),
    pair<rad_to_deg>(U::Radians, U::Degrees),
    pair<times_10>(U::PascalPerSecond, U::MicrobarsPerSecond),
    pair<over_10>(U::MicrobarsPerSecond, U::PascalPerSecond),
};
// Adding or removing a row means changing this count.
static_assert(std::size(CONVERSIONS) == 60);

// The conversion between two different units, or the error naming both.
Result<const Conversion*> find_conversion(Unit from, Unit to) {
    // Linear scan; the first row with the pair wins.
    for (const Conversion& c : CONVERSIONS) {
        if (c.from == from && c.to == to) return &c;
    }
    // For example, "cannot convert Kelvin to Meters".
    return CoreError::UnitConversion(std::string("cannot convert ") + unit_debug(from) + " to " +
                                     unit_debug(to));
}

}  // namespace

Result<Unit> parse_unit(std::string_view text) {
    // Both the lookup and the error message use the key after to_lower_full and
    // trim_unicode_space, not the caller's original text.
    const std::string key = trim_unicode_space(to_lower_full(text));
    for (const UnitText& entry : UNIT_TEXTS) {
        if (entry.text == key) return entry.unit;
    }
    return CoreError::UnitConversion("unrecognized unit string: '" + key + "'");
}

const char* unit_debug(Unit unit) {
    const auto index = static_cast<std::size_t>(unit);
    // A value outside the 30 names fails require instead of reading past UNIT_NAMES.
    require(index < UNIT_NAMES.size(), "unit outside the known units");
    return UNIT_NAMES[index];
}

Result<double> convert_value(double x, Unit from, Unit to) {
    // Returns x as it is, even for units with no table rows.
    if (from == to) return x;
    // A missing pair returns find_conversion's error.
    TAVREL_TRY(const Conversion* conversion, find_conversion(from, to));
    return conversion->one(x);
}

Result<void> convert_values(std::vector<double>& values, Unit from, Unit to) {
    // The vector is left untouched and the call succeeds.
    if (from == to) return {};
    // The pair is settled before any value changes, so an error leaves the vector whole.
    TAVREL_TRY(const Conversion* conversion, find_conversion(from, to));
    conversion->all(values);
    return {};
}

}  // namespace tavrel
