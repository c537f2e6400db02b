/*
 * Checks the variable registry table and its lookup, plus two option types. The table tests walk
 * VARIABLE_REGISTRY directly for naming rules, fixed counts, selected records and unit texts that
 * parse_unit must accept. The lookup tests call find_variable and map the returned pointer back to
 * a table position through index_of, so a wrong record shows up as a wrong number. One test runs
 * every record's compute function on a sample file when one exists. The Options tests check
 * StormMotion lookups by column and that ComputeOptions::clone copies storm motion fields into
 * separate storage.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "compute/basic.hpp"
#include "compute/registry.hpp"
#include "file.hpp"
#include "options.hpp"
#include "support.hpp"
#include "units.hpp"

namespace tavrel {
namespace {

// Turns a lookup result into its position in VARIABLE_REGISTRY by pointer subtraction, which only
// has meaning for a pointer into that table. A null result becomes -1, so misses can be listed
// beside hits in the case tables.
long index_of(const VariableDef* def) {
    if (def == nullptr) return -1;
    return static_cast<long>(def - VARIABLE_REGISTRY.data());
}

// Accepts only nonempty text made of ASCII bytes with no capital letters. Digits, underscores and
// other punctuation pass.
bool lower_ascii(std::string_view s) {
    if (s.empty()) return false;
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80 || (c >= 'A' && c <= 'Z')) return false;
    }
    return true;
}

TEST(Registry, TableInvariants) {
    std::size_t aliases = 0;
    std::size_t three_d = 0;
    std::set<std::string_view> seen;
    for (const VariableDef& def : VARIABLE_REGISTRY) {
        EXPECT_TRUE(lower_ascii(def.name)) << def.name;
        // Names and aliases go into one set. An alias that repeats any other record's name or
        // alias fails here, not only a duplicate within one record.
        EXPECT_TRUE(seen.insert(def.name).second) << def.name;
        for (std::string_view alias : def.aliases) {
            EXPECT_TRUE(lower_ascii(alias)) << alias;
            EXPECT_TRUE(seen.insert(alias).second) << alias;
        }
        aliases += def.aliases.size();
        three_d += def.is_3d ? 1 : 0;
        EXPECT_FALSE(def.description.empty()) << def.name;
        EXPECT_NE(def.compute, nullptr) << def.name;
    }
    // The counts pin the table's size, its alias total and how many records are 3-D, so adding or
    // dropping a record or alias means updating them.
    EXPECT_EQ(VARIABLE_REGISTRY.size(), 85u);
    EXPECT_EQ(aliases, 104u);
    EXPECT_EQ(three_d, 27u);
    EXPECT_EQ(VARIABLE_REGISTRY.front().name, "pressure");
    EXPECT_EQ(VARIABLE_REGISTRY.back().name, "lapse_rate");
}

TEST(Registry, SelectedRecordsCarryTheirTexts) {
    const struct {
        std::size_t index;
        const char* name;
        const char* description;
        const char* units;
        bool is_3d;
    } cases[] = {
        {0, "pressure", "Full model pressure", "hPa", true},
        {1, "pres", "Full model pressure", "Pa", true},
        {9, "tc", "Temperature in Celsius", "degC", true},
        {20, "rh", "Relative humidity", "%", true},
        {37, "cape2d", "CAPE/CIN/LCL/LFC (backward-compat tuple)", "J/kg", false},
        {38, "cape3d", "3-D CAPE field", "J/kg", true},
        {54, "pvo", "Potential vorticity", "PVU", true},
        {56, "maxdbz", "Maximum (composite) reflectivity", "dBZ", false},
        {60, "stp", "Significant Tornado Parameter (fixed or effective via layer_type)",
         "dimensionless", false},
        {61, "stp_fixed", "STP fixed-layer (Kestrand et al. 2003)", "dimensionless", false},
        {68, "lapse_rate_700_500", "700-500 hPa lapse rate", "degC/km", false},
        {76, "cape", "CAPE (configurable parcel_type or custom parcel, supports top_m)", "J/kg",
         false},
        {84, "lapse_rate", "Lapse rate (configurable bottom_m / top_m, use_virtual)", "degC/km",
         false},
    };
    // Each case is looked up by position. Inserting a record before one of these indexes shifts it
    // and makes the name check fail first.
    for (const auto& c : cases) {
        const VariableDef& def = VARIABLE_REGISTRY[c.index];
        EXPECT_EQ(def.name, c.name);
        EXPECT_EQ(def.description, c.description);
        EXPECT_EQ(def.units, c.units);
        EXPECT_EQ(def.is_3d, c.is_3d) << c.name;
    }
    EXPECT_TRUE(VARIABLE_REGISTRY[0].aliases.empty());
    // ASSERT stops the test if the size differs, so the index 2 read below never runs on a shorter
    // alias list.
    ASSERT_EQ(VARIABLE_REGISTRY[56].aliases.size(), 3u);
    EXPECT_EQ(VARIABLE_REGISTRY[56].aliases[2], "mdbz");
}

TEST(Registry, EveryUnitTextParsesExceptPvuAndLapseRate) {
    for (const VariableDef& def : VARIABLE_REGISTRY) {
        // Only the PVU and degC/km texts are expected to be rejected. Every other unit text, "%"
        // and "dimensionless" included, must parse, so a newly accepted or newly rejected text
        // fails this test.
        const bool expected = def.units != "PVU" && def.units != "degC/km";
        EXPECT_EQ(parse_unit(def.units).ok(), expected) << def.name << " " << def.units;
    }
}

TEST(Registry, FindsNamesAndAliasesAfterFullLowerCasing) {
    const struct {
        const char* query;
        long index;
    } cases[] = {
        {"sbcape", 28},   {"SBCAPE", 28},  {"SbCaPe", 28},       {"sbcape ", -1},
        {" sbcape", -1},  {"TK", 8},       {"t\xE2\x84\xAA", 8},  // t and KELVIN SIGN
        {"helicity", 59}, {"pressure", 0}, {"lapse_rate", 84},   {"LR", 84},
        {"P", 1},         {"QVAPOR", 26},  {"HGT", 5},           {"XLAT", 14},
        {"XLONG", 15},    {"T", -1},       {"U10", -1},          {"PSFC", -1},
        {"", -1},         {"sb_cape", -1},
    };
    // The cases expect letter case to be ignored, the non-ASCII query included. Surrounding
    // spaces, an underscore inserted into a name and the empty string find nothing.
    for (const auto& c : cases) {
        EXPECT_EQ(index_of(find_variable(c.query)), c.index) << "'" << c.query << "'";
    }
}

TEST(Registry, EveryNameAndAliasFindsItsOwnRecord) {
    for (std::size_t i = 0; i < VARIABLE_REGISTRY.size(); ++i) {
        const VariableDef& def = VARIABLE_REGISTRY[i];
        EXPECT_EQ(index_of(find_variable(def.name)), static_cast<long>(i)) << def.name;
        std::string upper(def.name);
        // The cast to unsigned char keeps std::toupper defined for bytes above 0x7F. Names are
        // ASCII by the invariant test, so this exercises upper-cased ASCII only.
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(index_of(find_variable(upper)), static_cast<long>(i)) << upper;
        for (std::string_view alias : def.aliases) {
            EXPECT_EQ(index_of(find_variable(alias)), static_cast<long>(i)) << alias;
        }
    }
}

// Lists 24 compute functions and reports whether fn is one of them by comparing function pointers.
bool is_basic(ComputeFn fn) {
    const ComputeFn basic[] = {
        compute_pressure, compute_pres,    compute_height,       compute_height_agl,
        compute_geopt,    compute_terrain, compute_t2,           compute_tv2m,
        compute_temp,     compute_tc,      compute_theta,        compute_ua,
        compute_va,       compute_wa,      compute_lat,          compute_lon,
        compute_tv,       compute_td,      compute_rh,           compute_omega,
        compute_rh2m,     compute_dp2m,    compute_mixing_ratio, compute_specific_humidity,
    };
    for (ComputeFn b : basic) {
        if (b == fn) return true;
    }
    return false;
}

TEST(Registry, EveryDiagnosticComputesOnTheRealFile) {
    const std::string path = test::sample_file();
    // GTEST_SKIP returns from the test, so the rest runs only when the sample file exists.
    if (path.empty()) GTEST_SKIP() << "sample file not present";
    auto file = TavrelFile::open(path);
    ASSERT_TRUE(file.ok()) << file.error().display();

    std::size_t basic = 0;
    for (const VariableDef& def : VARIABLE_REGISTRY) {
        if (is_basic(def.compute)) ++basic;
        // Each record's compute is called on the sample with 0 and default options. Successes need
        // no further check; only failures are inspected.
        auto r = def.compute(file.value(), 0, ComputeOptions{});
        if (r.ok()) continue;
        // The sample has no COSALPHA or SINALPHA: the diagnostics turning winds to the earth
        // fail there with the read's error, and only they.
        EXPECT_EQ(r.error().display(), "variable not found in WRF file: SINALPHA") << def.name;
    }
    // Exactly 24 records must point at one of the listed functions; records sharing a function
    // each count.
    EXPECT_EQ(basic, 24u);
    EXPECT_EQ(find_variable("pressure")->compute, compute_pressure);
    // "Q" is matched after lower-casing and must resolve to the specific-humidity function.
    EXPECT_EQ(find_variable("Q")->compute, compute_specific_humidity);
}

TEST(Options, StormMotionAt) {
    const StormMotion scalar(StormMotion::Scalar{3.5, -2.0});
    // The Scalar form ignores the column, so even a column index of 2^40 gives the same pair.
    for (std::size_t c : {std::size_t{0}, std::size_t{7}, std::size_t{1} << 40}) {
        EXPECT_EQ(scalar.at(c), std::make_pair(3.5, -2.0));
    }

    const StormMotion fields(StormMotion::Fields{{1.0, 2.0, 3.0}, {-1.0, -2.0, -3.0}});
    // The Fields form returns the u and v entries at the column index.
    EXPECT_EQ(fields.at(0), std::make_pair(1.0, -1.0));
    EXPECT_EQ(fields.at(2), std::make_pair(3.0, -3.0));
    EXPECT_THROW((void)fields.at(3), InternalFault);

    // Here u has two entries and v has one. Column 1 exists in u only, and the lookup must still
    // throw.
    const StormMotion short_v(StormMotion::Fields{{1.0, 2.0}, {5.0}});
    EXPECT_THROW((void)short_v.at(1), InternalFault);
    // A default-constructed StormMotion holds neither form and throws on any lookup.
    EXPECT_THROW((void)StormMotion().at(0), InternalFault);
}

TEST(Options, CloneIsDeep) {
    ComputeOptions copy;
    {
        // The original lives on the heap and is destroyed at the closing brace. The checks after
        // that prove copy keeps no reference to the original's storage.
        auto original = std::make_unique<ComputeOptions>();
        original->units = "kt";
        original->parcel_type = "ml";
        original->layer_type = "effective";
        original->storm_motion = StormMotion(StormMotion::Fields{{1.0, 2.0}, {3.0, 4.0}});
        original->top_m = 3000.0;
        original->use_virtual = false;
        copy = original->clone();

        const auto* of = original->storm_motion.fields();
        const auto* cf = copy.storm_motion.fields();
        ASSERT_NE(cf, nullptr);
        // Distinct data pointers show the storm motion vectors were copied into new buffers, not
        // shared.
        EXPECT_NE(cf->u.data(), of->u.data());

        // Setting fields of the copy, as preset requests do, leaves the original alone.
        ComputeOptions preset = original->clone();
        preset.top_m = 1000.0;
        preset.layer_type = "fixed";
        EXPECT_EQ(original->top_m, 3000.0);
        EXPECT_EQ(original->layer_type, "effective");
    }
    EXPECT_EQ(copy.units, "kt");
    EXPECT_EQ(copy.parcel_type, "ml");
    EXPECT_EQ(copy.layer_type, "effective");
    EXPECT_EQ(copy.top_m, 3000.0);
    EXPECT_EQ(copy.use_virtual, false);
    // bottom_m was never set on the original, so it must stay empty in the copy.
    EXPECT_FALSE(copy.bottom_m.has_value());
    EXPECT_EQ(copy.storm_motion.at(1), std::make_pair(2.0, 4.0));
}

}  // namespace
}  // namespace tavrel
