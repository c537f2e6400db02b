// The dataset model on a small WRF-like file written by h5py (tests/fixtures/fx_model.py).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "compute/dispatch.hpp"
#include "file.hpp"
#include "support.hpp"

namespace tavrel {
namespace {

// Opens the model fixture or throws its message, so a broken fixture fails the test with the
// reason.
TavrelFile open_model() {
    auto file = TavrelFile::open(test::fixture("model.h5"));
    if (!file.ok()) throw std::runtime_error(file.error().display());
    return std::move(file).value();
}

// Compares bit patterns: 0.0 and -0.0 differ, and a NaN matches a NaN of the same bits, which ==
// would reject.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(ModelFile, OpensWithSizesSpacingsAndTimes) {
    const TavrelFile f = open_model();
    EXPECT_EQ(f.nx(), 5u);
    EXPECT_EQ(f.ny(), 4u);
    EXPECT_EQ(f.nz(), 3u);
    EXPECT_EQ(f.nt(), 3u);
    // Each staggered size is one more than its unstaggered size.
    EXPECT_EQ(f.nx_stag(), 6u);
    EXPECT_EQ(f.ny_stag(), 5u);
    EXPECT_EQ(f.nz_stag(), 4u);
    EXPECT_EQ(f.dx(), 3000.0);  // float32 attribute
    EXPECT_EQ(f.dy(), 2000.0);  // int32 attribute
    // Times come back as one string per time step, in file order.
    EXPECT_EQ(f.times().value(),
              (std::vector<std::string>{"2024-05-01_12:00:00", "2024-05-02_12:00:00",
                                        "2024-05-03_12:00:00"}));
}

TEST(ModelFile, FallbacksOfABareFile) {
    auto f = TavrelFile::open(test::fixture("model_bare.h5"));
    ASSERT_TRUE(f.ok()) << f.error().display();
    // Without times and staggered dimensions, nt is 0, the staggered sizes fall back to the
    // unstaggered 5, 4 and 3, and dx to 1000.
    EXPECT_EQ(f.value().nt(), 0u);
    EXPECT_EQ(f.value().nx_stag(), 5u);
    EXPECT_EQ(f.value().ny_stag(), 4u);
    EXPECT_EQ(f.value().nz_stag(), 3u);
    EXPECT_EQ(f.value().dx(), 1000.0);
    EXPECT_TRUE(f.value().times().value().empty());
    // With no time given, compute_variable uses time 0, which a file of zero times lacks.
    auto r = compute_variable(f.value(), "t2", std::nullopt, {});
    EXPECT_EQ(r.error().display(), "invalid parameter: timeidx 0 out of range (file has 0 times)");
    // Stacking all times is refused rather than returning an empty stack.
    EXPECT_EQ(compute_all_times(f.value(), "t2", {}).error().display(),
              "invalid parameter: cannot stack ALL_TIMES for a file with zero timesteps");
}

TEST(ModelFile, OpenFailures) {
    // T must have four dimensions; a 3-D T makes the open itself fail.
    EXPECT_EQ(TavrelFile::open(test::fixture("model_3d_t.h5")).error().display(),
              "dimension mismatch: T has 3-D shape, expected 4-D [Time, nz, ny, nx]");
    // A missing file reports NetCDF kind, as the frame reader's open does.
    EXPECT_EQ(TavrelFile::open(test::fixture("missing.h5")).error().kind(),
              CoreError::Kind::NetCdf);
}

TEST(ModelFile, TimesOfUnusualShapesAndContents) {
    // Opens the fixture model_times_<key>.h5 and returns its times as a Result, so failures can be
    // checked.
    const auto times = [](const std::string& key) {
        auto f = TavrelFile::open(test::fixture("model_times_" + key + ".h5"));
        if (!f.ok()) throw std::runtime_error(f.error().display());
        return f.value().times();
    };
    // Trailing NULs go, inner ones stay; an invalid byte becomes U+FFFD.
    EXPECT_EQ(times("texts").value(),
              (std::vector<std::string>{std::string("2024-05-01\0x", 12), "ab\xEF\xBF\xBD"}));
    // Rows of only NULs give empty strings, still one per row.
    EXPECT_EQ(times("empty_rows").value(), (std::vector<std::string>{"", ""}));
    // Rows of no bytes cannot make an unbounded list.
    for (const char* key : {"many_empty_rows", "3d"}) {
        EXPECT_EQ(times(key).error().display(),
                  "dimension mismatch: Times variable has unexpected shape")
            << key;
    }
}

TEST(FieldCache, ReadsOncePerTimeAndFollowsTheTime) {
    const TavrelFile f = open_model();
    // Counts the reads done by the underlying file, so a cache hit shows as no change.
    const auto reads = [&] { return f.reader().file().read_count(); };
    f.set_cache_time(0);
    ASSERT_TRUE(f.temp(0).ok());
    const auto after_first = reads();
    ASSERT_TRUE(f.temp(0).ok());
    // theta is cached as an input of temp, so it too needs no read.
    ASSERT_TRUE(f.theta(0).ok());
    EXPECT_EQ(reads(), after_first);  // served from the cache

    // SharedField shares ownership of the data, so clearing the cache does not free a field still
    // held here.
    const SharedField kept = f.temp(0).value();
    const std::vector<double> before = *kept;
    f.set_cache_time(1);
    // Setting another cache time drops the entries of the earlier time.
    EXPECT_FALSE(f.cache_lookup("temp_0").has_value());
    EXPECT_EQ(*kept, before);  // a field in use outlives the clear
    const auto before_t1 = reads();
    ASSERT_TRUE(f.temp(1).ok());
    EXPECT_GT(reads(), before_t1);

    f.set_cache_time(0);
    const auto before_again = reads();
    ASSERT_TRUE(f.temp(0).ok());
    EXPECT_GT(reads(), before_again);  // time 0 is read again after time 1
}

TEST(FieldCache, IntermediatesAreCachedAndFailuresAreNot) {
    const TavrelFile f = open_model();
    f.set_cache_time(2);
    ASSERT_TRUE(f.temp_c(2).ok());
    // Keys are the field name, an underscore and the time; computing temp_c caches each
    // intermediate it passes through.
    for (const char* key : {"theta_2", "pressure_2", "temp_2", "temp_c_2"}) {
        EXPECT_TRUE(f.cache_lookup(key).has_value()) << key;
    }
    // Time 7 is past the file's 3 times, so the read fails with NetCDF kind and nothing is cached
    // under that time.
    auto out_of_range = f.theta(7);
    ASSERT_FALSE(out_of_range.ok());
    EXPECT_EQ(out_of_range.error().kind(), CoreError::Kind::NetCdf);
    EXPECT_FALSE(f.cache_lookup("theta_7").has_value());
}

TEST(FieldCache, PrefetchedFieldsEqualTheGettersOwn) {
    const TavrelFile plain = open_model();
    const TavrelFile fetched = open_model();
    plain.set_cache_time(1);
    fetched.set_cache_time(1);
    // The list may name a field twice, as Theta is here.
    fetched.prefetch(1, {BaseField::Theta, BaseField::Pressure, BaseField::Geopt, BaseField::U,
                         BaseField::Qvapor, BaseField::Theta});
    // Prefetching U stores it destaggered, under the key u_destag.
    for (const char* key : {"theta_1", "pressure_1", "geopt_1", "u_destag_1", "qvapor_1"}) {
        EXPECT_TRUE(fetched.cache_lookup(key).has_value()) << key;
    }
    const auto reads = fetched.reader().file().read_count();
    // temp built from the prefetched fields must match, bit for bit, a file that read them itself.
    EXPECT_EQ(*fetched.temp(1).value(), *plain.temp(1).value());
    EXPECT_EQ(*fetched.geopt(1).value(), *plain.geopt(1).value());
    EXPECT_EQ(*fetched.u_destag(1).value(), *plain.u_destag(1).value());
    EXPECT_EQ(fetched.reader().file().read_count(), reads);  // all served from the cache

    // What cannot be read is not cached, and the getter reports it as before.
    fetched.prefetch(7, {BaseField::Theta, BaseField::Pressure});
    EXPECT_FALSE(fetched.cache_lookup("theta_7").has_value());
    EXPECT_FALSE(fetched.cache_lookup("pressure_7").has_value());
    // The prefetch dropped the failure silently; the getter still returns the same error a fresh
    // file gives.
    EXPECT_EQ(fetched.pressure_pa(7).error().display(), plain.pressure_pa(7).error().display());
}

TEST(BasicVariables, EqualIndependentComputationsBitForBit) {
    const TavrelFile f = open_model();
    // Each name is checked at every time against a reference file named
    // model.h5.<name>_t<time>.f64.
    const char* names[] = {"theta",      "pres",  "pressure",
                           "temp",       "tc",    "tv",
                           "td",         "rh",    "specific_humidity",
                           "tv2m",       "rh2m",  "dp2m",
                           "omega",      "geopt", "height",
                           "height_agl", "ua",    "va",
                           "wa"};
    for (std::uint64_t t = 0; t < 3; ++t) {
        for (const char* name : names) {
            const auto expected = test::expected_f64("model.h5." + std::string(name) + "_t" +
                                                     std::to_string(t) + ".f64");
            auto out = compute_variable(f, name, t, {});
            ASSERT_TRUE(out.ok()) << name << ": " << out.error().display();
            ASSERT_EQ(out.value().data.size(), expected.size()) << name;
            for (std::size_t i = 0; i < expected.size(); ++i) {
                // Bitwise comparison, so even a last-place rounding difference fails.
                ASSERT_TRUE(same_bits(out.value().data[i], expected[i]))
                    << name << " t=" << t << " i=" << i << ": " << out.value().data[i] << " vs "
                    << expected[i];
            }
        }
    }
}

TEST(BasicVariables, FloorsAndClampsAtTheirEdges) {
    const TavrelFile f = open_model();
    const auto rh = compute_variable(f, "rh", 0, {}).value().data;
    // rh is clamped to 0 below and 100 above.
    EXPECT_EQ(rh[0], 0.0);    // negative moisture
    EXPECT_EQ(rh[2], 100.0);  // supersaturated
    const auto td = compute_variable(f, "td", 0, {}).value().data;
    // Zero moisture takes a floor value, so td stays finite though very low.
    EXPECT_TRUE(std::isfinite(td[1]));  // zero moisture uses the floor
    EXPECT_LT(td[1], -100.0);
    EXPECT_EQ(compute_variable(f, "rh2m", 0, {}).value().data[0], 0.0);
}

TEST(Dispatch, ShapesUnitsAndDescriptions) {
    const TavrelFile f = open_model();
    // Names are case-insensitive, and TK is temperature in K; a 3-D field has shape nz, ny, nx.
    auto temp = compute_variable(f, "TK", 1, {}).value();
    EXPECT_EQ(temp.shape, (std::vector<std::uint64_t>{3, 4, 5}));
    EXPECT_EQ(temp.units, "K");
    EXPECT_EQ(temp.description, "Temperature");

    ComputeOptions celsius;
    // DEGC subtracts exactly 273.15 from the Kelvin values, and the label is kept as given.
    celsius.units = "DEGC";
    auto converted = compute_variable(f, "temp", 1, celsius).value();
    EXPECT_EQ(converted.units, "DEGC");
    EXPECT_EQ(converted.data[3], temp.data[3] - 273.15);

    // With no time index, a 2-D field has shape ny, nx; compute_all_times puts the time axis
    // first, with time 0 at the front.
    auto t2 = compute_variable(f, "t2", std::nullopt, {}).value();
    EXPECT_EQ(t2.shape, (std::vector<std::uint64_t>{4, 5}));
    auto stacked = compute_all_times(f, "t2", {}).value();
    EXPECT_EQ(stacked.shape, (std::vector<std::uint64_t>{3, 4, 5}));
    EXPECT_TRUE(std::equal(t2.data.begin(), t2.data.end(), stacked.data.begin()));
}

TEST(Dispatch, RawVariables) {
    const TavrelFile f = open_model();
    // A name outside the computed registry is read raw from the file; T carries no units label.
    auto t = compute_variable(f, "T", 0, {}).value();
    EXPECT_EQ(t.shape, (std::vector<std::uint64_t>{3, 4, 5}));
    EXPECT_EQ(t.units, "");
    EXPECT_EQ(t.description, "Raw WRF variable: T");

    ComputeOptions speed;
    speed.units = "m/s";
    auto lh = compute_variable(f, "lh", 2, speed).value();
    EXPECT_EQ(lh.units, "m/s");  // labelled as asked, not converted
    EXPECT_EQ(lh.description, "Raw WRF variable: lh");
    // The lower-case lh finds the raw LH.
    EXPECT_EQ(lh.data, compute_variable(f, "LH", 2, {}).value().data);
    // Without a units option, LH keeps its own W/m2 label.
    EXPECT_EQ(compute_variable(f, "LH", 2, {}).value().units, "W/m2");

    auto whole = compute_variable(f, "LAKE_DEPTH", 2, {}).value();
    // A 1-D raw variable comes back with its whole shape of 7 values.
    EXPECT_EQ(whole.shape, (std::vector<std::uint64_t>{7}));
}

TEST(Dispatch, Errors) {
    const TavrelFile f = open_model();
    ASSERT_TRUE(compute_variable(f, "temp", 0, {}).ok());
    auto unknown = compute_variable(f, "nonesuch", 1, {});
    EXPECT_EQ(unknown.error().display(),
              "unknown variable: nonesuch (not in computed registry and not found as raw variable "
              "in file)");
    EXPECT_FALSE(f.cache_lookup("temp_0").has_value());  // the cache switched before the lookup
    // Valid time indices run from 0 to nt - 1.
    EXPECT_EQ(compute_variable(f, "temp", 3, {}).error().display(),
              "invalid parameter: timeidx 3 out of range (file has 3 times)");
    ComputeOptions units;
    // The unit string is trimmed and lower-cased before lookup, as the message shows.
    units.units = " Kelvins ";
    EXPECT_EQ(compute_variable(f, "temp", 0, units).error().display(),
              "unit conversion error: unrecognized unit string: 'kelvins'");
    units.units = "hPa";
    // A known unit of another quantity fails with its own message, apart from an unknown one.
    EXPECT_EQ(compute_variable(f, "temp", 0, units).error().display(),
              "unit conversion error: cannot convert Kelvin to Hectopascal");
    // pvo fails as a computation error, not as an unknown variable.
    EXPECT_EQ(compute_variable(f, "pvo", 0, {}).error().kind(), CoreError::Kind::Compute);
}

TEST(LakeFilling, MasksAreCachedPerTimeAndArea) {
    const TavrelFile f = open_model();  // cells of 3 km x 2 km = 6 km²
    f.set_cache_time(0);
    // 12 km² over cells of 6 km² gives a threshold of 2, so only bodies of one cell are marked.
    const auto small = f.lake_mask(0, 12.0).value();  // fewer than 2 cells
    EXPECT_EQ(std::count(small.begin(), small.end(), 1), 1);
    // The mask is cached under the time and the area's shortest decimal text.
    EXPECT_TRUE(f.cache_lookup("lake_mask_0_12").has_value());
    // 18 km² gives a threshold of 3, which also marks the 2-cell body: 3 cells in all.
    const auto both = f.lake_mask(0, 18.0).value();  // fewer than 3 cells
    EXPECT_EQ(std::count(both.begin(), both.end(), 1), 3);
    EXPECT_EQ(f.lake_mask(0, 12.0).value(), small);

    ComputeOptions lakes;
    lakes.lake_interp = 18.0;
    const auto filled = f.t2_with_options(0, lakes).value();
    const auto raw = f.t2_with_options(0, {}).value();
    // Cell (1,1), at index 1 * nx + 1 with nx = 5, is a lake cell and gets filled, while cell 0
    // keeps its raw value.
    EXPECT_NE(filled[1 * 5 + 1], raw[1 * 5 + 1]);
    EXPECT_EQ(filled[0], raw[0]);
    // Zero, negative and NaN areas turn lake filling off and give the raw t2.
    for (double off : {0.0, -5.0, std::nan("")}) {
        lakes.lake_interp = off;
        EXPECT_EQ(f.t2_with_options(0, lakes).value(), raw);
    }
}

TEST(SampleFile, OpensAndComputesBasicFields) {
    const std::string path = test::sample_file();
    // The test is skipped, not failed, when the sample file is absent.
    if (path.empty()) GTEST_SKIP() << "sample file not present";
    auto f = TavrelFile::open(path);
    ASSERT_TRUE(f.ok()) << f.error().display();
    EXPECT_EQ(f.value().nx(), 48u);
    EXPECT_EQ(f.value().nt(), 4u);
    EXPECT_EQ(f.value().dx(), 10000.0);
    // Index 3 exists because the sample has 4 times.
    EXPECT_EQ(f.value().times().value().at(3), "2005-08-28_21:00:00");
    for (const char* name :
         {"pressure", "temp", "rh", "td", "height_agl", "ua", "va", "wa", "omega", "rh2m"}) {
        auto out = compute_variable(f.value(), name, 3, {});
        ASSERT_TRUE(out.ok()) << name << ": " << out.error().display();
    }
}

}  // namespace
}  // namespace tavrel
