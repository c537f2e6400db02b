/*
 * Tests unit parsing and conversion exhaustively. Every spelling in PARSE_CASES must parse to its
 * unit, and other texts must fail with a message showing the text trimmed and lower-cased. Units
 * are reached by casting 0 to UNIT_COUNT-1 through unit_at, so every ordered pair of the 30 is
 * tried. Each such pair must either match a reference formula in PAIRS bit for bit or fail naming
 * both units. Vector conversion is checked to be all-or-nothing and to agree with the scalar path,
 * and NaN must survive any conversion that succeeds.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "units.hpp"

namespace tavrel {
namespace {

using U = Unit;
// Must equal the number of Unit enumerators; the names table and both pair loops use this count.
constexpr int UNIT_COUNT = 30;

// Relies on Unit's enumerators being numbered 0 to UNIT_COUNT-1 in the order of the names table
// below.
U unit_at(int i) { return static_cast<U>(i); }

// Compares doubles by bit pattern, so -0.0 and 0.0 count as different and a NaN matches the same
// NaN, which == cannot do.
std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// One input text and the unit it must parse to.
struct ParseCase {
    const char* text;
    U unit;
};

// Every accepted text, then the same units as users type them.
const ParseCase PARSE_CASES[] = {
    {"k", U::Kelvin},
    {"kelvin", U::Kelvin},
    {"c", U::Celsius},
    {"degc", U::Celsius},
    {"celsius", U::Celsius},
    {"degree_celsius", U::Celsius},
    {"degrees_celsius", U::Celsius},
    {"f", U::Fahrenheit},
    {"degf", U::Fahrenheit},
    {"fahrenheit", U::Fahrenheit},
    {"degrees_fahrenheit", U::Fahrenheit},
    {"pa", U::Pascal},
    {"pascal", U::Pascal},
    {"pascals", U::Pascal},
    {"hpa", U::Hectopascal},
    {"hectopascal", U::Hectopascal},
    {"hectopascals", U::Hectopascal},
    {"mb", U::Millibar},
    {"mbar", U::Millibar},
    {"millibar", U::Millibar},
    {"millibars", U::Millibar},
    {"inhg", U::InchesOfMercury},
    {"incheshg", U::InchesOfMercury},
    {"inches_hg", U::InchesOfMercury},
    {"m/s", U::MetersPerSecond},
    {"mps", U::MetersPerSecond},
    {"ms-1", U::MetersPerSecond},
    {"m s-1", U::MetersPerSecond},
    {"m_s-1", U::MetersPerSecond},
    {"meters_per_second", U::MetersPerSecond},
    {"kt", U::Knots},
    {"kts", U::Knots},
    {"knot", U::Knots},
    {"knots", U::Knots},
    {"mph", U::Mph},
    {"mi/h", U::Mph},
    {"kph", U::Kph},
    {"kmh", U::Kph},
    {"km/h", U::Kph},
    {"m", U::Meters},
    {"meter", U::Meters},
    {"meters", U::Meters},
    {"dam", U::Decameters},
    {"dkm", U::Decameters},
    {"decameter", U::Decameters},
    {"decameters", U::Decameters},
    {"ft", U::Feet},
    {"feet", U::Feet},
    {"foot", U::Feet},
    {"km", U::Kilometers},
    {"kilometers", U::Kilometers},
    {"mi", U::Miles},
    {"miles", U::Miles},
    {"kg/kg", U::KgPerKg},
    {"kg kg-1", U::KgPerKg},
    {"g/kg", U::GramsPerKg},
    {"g kg-1", U::GramsPerKg},
    {"%", U::Percent},
    {"percent", U::Percent},
    {"j/kg", U::JoulesPerKg},
    {"j kg-1", U::JoulesPerKg},
    {"joules_per_kg", U::JoulesPerKg},
    {"deg", U::Degrees},
    {"degree", U::Degrees},
    {"degrees", U::Degrees},
    {"rad", U::Radians},
    {"radians", U::Radians},
    {"dbz", U::Dbz},
    {"pa/s", U::PascalPerSecond},
    {"pa s-1", U::PascalPerSecond},
    {"ub/s", U::MicrobarsPerSecond},
    {"microbar/s", U::MicrobarsPerSecond},
    {"m2/s2", U::M2PerS2},
    {"m2 s-2", U::M2PerS2},
    {"m^2/s^2", U::M2PerS2},
    {"/s", U::PerSecond},
    {"s-1", U::PerSecond},
    {"1/s", U::PerSecond},
    {"", U::Dimensionless},
    {"none", U::Dimensionless},
    {"unitless", U::Dimensionless},
    {"dimensionless", U::Dimensionless},
    {"mm", U::Millimeters},
    {"millimeters", U::Millimeters},
    {"in", U::Inches},
    {"inches", U::Inches},

    {" hPa ", U::Hectopascal},
    {"HPA", U::Hectopascal},
    {"\t\nhPa\xE2\x80\x83", U::Hectopascal},
    {"   ", U::Dimensionless},
    {"\xE2\x84\xAA", U::Kelvin},  // KELVIN SIGN
    {"degC", U::Celsius},
    {"M S-1", U::MetersPerSecond},
    {"J/kg", U::JoulesPerKg},
    {"dBZ", U::Dbz},
    {"Pa/s", U::PascalPerSecond},
    {"s-1", U::PerSecond},
};

// ASSERT ends the test at the first failed parse so value() is never read from an error result;
// the message shows the error's display text.
TEST(Units, ParsesEveryAcceptedText) {
    for (const ParseCase& c : PARSE_CASES) {
        auto parsed = parse_unit(c.text);
        ASSERT_TRUE(parsed.ok()) << "'" << c.text << "': " << parsed.error().display();
        EXPECT_EQ(parsed.value(), c.unit) << "'" << c.text << "'";
    }
}

// Each rejected text must be echoed after trimming and lower-casing, including non-ASCII letters:
// "K\xC3\x89" is shown as "k\xC3\xA9".
TEST(Units, RejectsOtherTextsNamingThemLowerCasedAndTrimmed) {
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"Kelvins", "kelvins"}, {"PVU", "pvu"},
        {"degC/km", "degc/km"}, {"  Knots per hour ", "knots per hour"},
        {"m  s-1", "m  s-1"},  // inner blanks are compared as they stand
        {"hpa.", "hpa."},       {"K\xC3\x89", "k\xC3\xA9"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_unit(c.text);
        ASSERT_FALSE(parsed.ok()) << c.text;
        // display() is the message prefixed with "unit conversion error: ".
        EXPECT_EQ(parsed.error().kind(), CoreError::Kind::UnitConversion);
        EXPECT_EQ(
            parsed.error().display(),
            std::string("unit conversion error: unrecognized unit string: '") + c.shown + "'");
    }
}

// Entry i must be the debug name of unit_at(i); inserting or reordering enumerators breaks this
// table.
TEST(Units, DebugNamesAreTheVariantNames) {
    const char* names[UNIT_COUNT] = {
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
    // These names are also the ones the "cannot convert" messages below expect.
    for (int i = 0; i < UNIT_COUNT; ++i) EXPECT_STREQ(unit_debug(unit_at(i)), names[i]);
}

// A convertible ordered pair and its reference formula.
struct PairCase {
    U from;
    U to;
    // Captureless lambdas convert to this plain function pointer, so PAIRS can be a constant
    // array.
    double (*formula)(double);
};

// The convertible pairs with each formula in its written order of operations.
const PairCase PAIRS[] = {
    {U::Kelvin, U::Celsius, [](double x) { return x - 273.15; }},
    {U::Kelvin, U::Fahrenheit, [](double x) { return ((x - 273.15) * 9.0) / 5.0 + 32.0; }},
    {U::Celsius, U::Kelvin, [](double x) { return x + 273.15; }},
    {U::Celsius, U::Fahrenheit, [](double x) { return (x * 9.0) / 5.0 + 32.0; }},
    {U::Fahrenheit, U::Kelvin, [](double x) { return ((x - 32.0) * 5.0) / 9.0 + 273.15; }},
    {U::Fahrenheit, U::Celsius, [](double x) { return ((x - 32.0) * 5.0) / 9.0; }},

    {U::Pascal, U::Hectopascal, [](double x) { return x / 100.0; }},
    {U::Pascal, U::Millibar, [](double x) { return x / 100.0; }},
    {U::Pascal, U::InchesOfMercury, [](double x) { return x / 3386.39; }},
    {U::Hectopascal, U::Pascal, [](double x) { return x * 100.0; }},
    {U::Hectopascal, U::Millibar, [](double x) { return x; }},
    {U::Hectopascal, U::InchesOfMercury, [](double x) { return (x * 100.0) / 3386.39; }},
    {U::Millibar, U::Pascal, [](double x) { return x * 100.0; }},
    {U::Millibar, U::Hectopascal, [](double x) { return x; }},
    {U::Millibar, U::InchesOfMercury, [](double x) { return (x * 100.0) / 3386.39; }},
    {U::InchesOfMercury, U::Pascal, [](double x) { return x * 3386.39; }},
    {U::InchesOfMercury, U::Hectopascal, [](double x) { return (x * 3386.39) / 100.0; }},
    {U::InchesOfMercury, U::Millibar, [](double x) { return (x * 3386.39) / 100.0; }},

    {U::MetersPerSecond, U::Knots, [](double x) { return x / 0.514444; }},
    {U::MetersPerSecond, U::Mph, [](double x) { return x / 0.44704; }},
    {U::MetersPerSecond, U::Kph, [](double x) { return x * 3.6; }},
    {U::Knots, U::MetersPerSecond, [](double x) { return x * 0.514444; }},
    {U::Knots, U::Mph, [](double x) { return (x * 0.514444) / 0.44704; }},
    {U::Knots, U::Kph, [](double x) { return (x * 0.514444) * 3.6; }},
    {U::Mph, U::MetersPerSecond, [](double x) { return x * 0.44704; }},
    {U::Mph, U::Knots, [](double x) { return (x * 0.44704) / 0.514444; }},
    {U::Mph, U::Kph, [](double x) { return x * 1.60934; }},
    {U::Kph, U::MetersPerSecond, [](double x) { return x / 3.6; }},
    {U::Kph, U::Knots, [](double x) { return x / 1.8519984; }},
    {U::Kph, U::Mph, [](double x) { return x / 1.60934; }},

    {U::Meters, U::Decameters, [](double x) { return x / 10.0; }},
    {U::Meters, U::Feet, [](double x) { return x / 0.3048; }},
    {U::Meters, U::Kilometers, [](double x) { return x / 1000.0; }},
    {U::Meters, U::Miles, [](double x) { return x / 1609.344; }},
    {U::Meters, U::Millimeters, [](double x) { return x * 1000.0; }},
    {U::Decameters, U::Meters, [](double x) { return x * 10.0; }},
    {U::Decameters, U::Feet, [](double x) { return (x * 10.0) / 0.3048; }},
    {U::Decameters, U::Kilometers, [](double x) { return x / 100.0; }},
    {U::Decameters, U::Miles, [](double x) { return (x * 10.0) / 1609.344; }},
    {U::Feet, U::Meters, [](double x) { return x * 0.3048; }},
    {U::Feet, U::Decameters, [](double x) { return (x * 0.3048) / 10.0; }},
    {U::Feet, U::Kilometers, [](double x) { return (x * 0.3048) / 1000.0; }},
    {U::Feet, U::Miles, [](double x) { return x / 5280.0; }},
    {U::Kilometers, U::Meters, [](double x) { return x * 1000.0; }},
    {U::Kilometers, U::Decameters, [](double x) { return x * 100.0; }},
    {U::Kilometers, U::Feet, [](double x) { return (x * 1000.0) / 0.3048; }},
    {U::Kilometers, U::Miles, [](double x) { return x / 1.60934; }},
    {U::Miles, U::Meters, [](double x) { return x * 1609.344; }},
    {U::Miles, U::Decameters, [](double x) { return (x * 1609.344) / 10.0; }},
    {U::Miles, U::Feet, [](double x) { return x * 5280.0; }},
    {U::Miles, U::Kilometers, [](double x) { return x * 1.60934; }},
    {U::Millimeters, U::Meters, [](double x) { return x / 1000.0; }},
    {U::Millimeters, U::Inches, [](double x) { return x / 25.4; }},
    {U::Inches, U::Millimeters, [](double x) { return x * 25.4; }},

    {U::KgPerKg, U::GramsPerKg, [](double x) { return x * 1000.0; }},
    {U::GramsPerKg, U::KgPerKg, [](double x) { return x / 1000.0; }},
    {U::Degrees, U::Radians, [](double x) { return (x * 3.141592653589793) / 180.0; }},
    {U::Radians, U::Degrees, [](double x) { return (x * 180.0) / 3.141592653589793; }},
    {U::PascalPerSecond, U::MicrobarsPerSecond, [](double x) { return x * 10.0; }},
    {U::MicrobarsPerSecond, U::PascalPerSecond, [](double x) { return x / 10.0; }},
};

// Returns the first entry for the ordered pair, or nullptr when the pair is expected to fail.
const PairCase* find_pair(U from, U to) {
    for (const PairCase& p : PAIRS) {
        if (p.from == from && p.to == to) return &p;
    }
    return nullptr;
}

// Both signed zeros, absolute zero in both scales, decimals with no exact binary form, a huge
// finite value and infinity.
const double SAMPLES[] = {0.0,
                          -0.0,
                          1.0,
                          -273.15,
                          273.15,
                          0.1,
                          7.3,
                          1013.25,
                          -41.7,
                          1e300,
                          std::numeric_limits<double>::infinity()};

// Walks all 30×30 ordered pairs. Identity must return the input bits, pairs absent from PAIRS must
// fail, and listed pairs must match their formula for every sample.
TEST(Units, EveryPairOfUnitsConvertsExactlyOrFailsNamingBoth) {
    // Guards the table itself, so a dropped or added entry is caught before the loops run.
    ASSERT_EQ(std::size(PAIRS), 60u);
    int convertible = 0;
    for (int i = 0; i < UNIT_COUNT; ++i) {
        for (int j = 0; j < UNIT_COUNT; ++j) {
            const U from = unit_at(i);
            const U to = unit_at(j);
            const PairCase* pair = find_pair(from, to);
            // Identity must not round-trip through arithmetic; for example x + 0.0 turns -0.0 into
            // +0.0 and would fail here.
            if (i == j) {
                for (double x : SAMPLES) {
                    EXPECT_EQ(bits(convert_value(x, from, to).value()), bits(x));
                }
                continue;
            }
            // message() has no "unit conversion error: " prefix, unlike display().
            if (pair == nullptr) {
                auto r = convert_value(1.0, from, to);
                ASSERT_FALSE(r.ok()) << unit_debug(from) << " -> " << unit_debug(to);
                EXPECT_EQ(r.error().kind(), CoreError::Kind::UnitConversion);
                EXPECT_EQ(r.error().message(), std::string("cannot convert ") + unit_debug(from) +
                                                   " to " + unit_debug(to));
                continue;
            }
            // Counts distinct ordered pairs found. Reaching 60 when the table also holds 60 shows
            // it has no duplicate or self pair, since a self pair takes the identity branch and a
            // duplicate is found only once.
            ++convertible;
            for (double x : SAMPLES) {
                auto r = convert_value(x, from, to);
                ASSERT_TRUE(r.ok()) << unit_debug(from) << " -> " << unit_debug(to);
                // Bitwise equality makes the converter keep each formula's order of operations.
                // For example, Knots to Mph must be (x*0.514444)/0.44704, not x times a folded
                // quotient.
                EXPECT_EQ(bits(r.value()), bits(pair->formula(x)))
                    << unit_debug(from) << " -> " << unit_debug(to) << " of " << x;
            }
        }
    }
    EXPECT_EQ(convertible, 60);
}

// Each literal result must come out exactly. For example, 273.15 K gives ((0)*9)/5+32 = 32, and
// 101325/100 rounds to 1013.25 exactly.
TEST(Units, KnownValuesAndOperationOrder) {
    EXPECT_EQ(convert_value(273.15, U::Kelvin, U::Fahrenheit).value(), 32.0);
    EXPECT_EQ(convert_value(-273.15, U::Celsius, U::Kelvin).value(), 0.0);
    EXPECT_EQ(convert_value(101325.0, U::Pascal, U::Hectopascal).value(), 1013.25);
    EXPECT_EQ(convert_value(1.0, U::Millimeters, U::Meters).value(), 0.001);
    EXPECT_EQ(convert_value(1.0, U::Inches, U::Millimeters).value(), 25.4);
    // 180·π rounded, then divided by 180, must land back on the same π literal.
    EXPECT_EQ(convert_value(180.0, U::Degrees, U::Radians).value(), 3.141592653589793);
    EXPECT_EQ(convert_value(0.5, U::KgPerKg, U::GramsPerKg).value(), 500.0);

    // Knots to Kph goes through m/s in two roundings; a folded factor gives other bits for
    // some inputs, and this search shows the test values reach such inputs.
    bool differs = false;
    // 1.8519984 is 0.514444·3.6 folded into one constant. The loop stops at the first x = n·0.37
    // where the folded product's bits differ, and the final check proves such an x exists, so the
    // two-rounding requirement is actually exercised.
    for (int n = 1; n <= 1000 && !differs; ++n) {
        const double x = n * 0.37;
        const double got = convert_value(x, U::Knots, U::Kph).value();
        EXPECT_EQ(bits(got), bits((x * 0.514444) * 3.6));
        differs = bits(got) != bits(x * 1.8519984);
    }
    EXPECT_TRUE(differs);
}

// For failing pairs nothing is checked; for successful ones the result must still be NaN.
TEST(Units, NanPassesThroughEveryConversion) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int i = 0; i < UNIT_COUNT; ++i) {
        for (int j = 0; j < UNIT_COUNT; ++j) {
            auto r = convert_value(nan, unit_at(i), unit_at(j));
            if (r.ok()) {
                EXPECT_TRUE(std::isnan(r.value())) << i << " -> " << j;
            }
        }
        // An identity vector conversion must leave the NaN element in place.
        std::vector<double> v = {nan, 1.0};
        ASSERT_TRUE(convert_values(v, unit_at(i), unit_at(i)).ok());
        EXPECT_TRUE(std::isnan(v[0]));
    }
}

// Checks vector conversion in three ways: a failed conversion changes nothing, each listed pair
// matches the scalar path element by element, and an empty vector still reports whether the pair
// is convertible.
TEST(Units, VectorsConvertWhollyOrNotAtAll) {
    const std::vector<double> original = {250.0, 273.15, std::nan(""), -1.5, 310.25};

    std::vector<double> v = original;
    // Kelvin to Pascal is not in PAIRS, so this must fail.
    auto bad = convert_values(v, U::Kelvin, U::Pascal);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().display(), "unit conversion error: cannot convert Kelvin to Pascal");
    // The vector must be bit-identical to before, so no element may be written before the pair is
    // rejected.
    for (std::size_t i = 0; i < v.size(); ++i) EXPECT_EQ(bits(v[i]), bits(original[i]));

    for (const PairCase& p : PAIRS) {
        std::vector<double> w = original;
        ASSERT_TRUE(convert_values(w, p.from, p.to).ok());
        for (std::size_t i = 0; i < w.size(); ++i) {
            // The NaN element is compared by bits too, so the vector path must yield the same NaN
            // as the scalar one.
            EXPECT_EQ(bits(w[i]), bits(convert_value(original[i], p.from, p.to).value()));
        }
    }

    std::vector<double> same = original;
    // Hectopascal to millibar is x itself, so no bits may change.
    ASSERT_TRUE(convert_values(same, U::Hectopascal, U::Millibar).ok());
    for (std::size_t i = 0; i < same.size(); ++i) EXPECT_EQ(bits(same[i]), bits(original[i]));

    std::vector<double> empty;
    // With nothing to convert, success still depends only on the pair.
    EXPECT_TRUE(convert_values(empty, U::Meters, U::Feet).ok());
    // Meters to Inches is not in PAIRS, so it fails even for an empty vector.
    EXPECT_FALSE(convert_values(empty, U::Meters, U::Inches).ok());
    // An identity conversion on an empty vector succeeds.
    EXPECT_TRUE(convert_values(empty, U::Dbz, U::Dbz).ok());
}

}  // namespace
}  // namespace tavrel
