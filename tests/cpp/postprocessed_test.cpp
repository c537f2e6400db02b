// WRF files as netCDF tools leave them after post-processing (tests/fixtures/fx_postprocessed.py):
// packed, without a time axis on static fields, big-endian, and with faults that must end in
// errors saying what went wrong.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "buffers.hpp"
#include "byte_builder.hpp"
#include "compute/dispatch.hpp"
#include "file.hpp"
#include "support.hpp"

namespace tavrel {
namespace {

// Turns a failed open into a runtime_error naming the fixture and the displayed error, so a broken
// fixture stops the test with a readable reason.
TavrelFile open(const std::string& name) {
    auto file = TavrelFile::open(test::fixture(name));
    if (!file.ok()) throw std::runtime_error(name + ": " + file.error().display());
    return std::move(file).value();
}

// Same as open for computed variables: any failure becomes a runtime_error carrying the path and
// the variable name.
VarOutput get(const TavrelFile& f, const std::string& name, std::uint64_t t) {
    auto out = compute_variable(f, name, t, {});
    if (!out.ok()) throw std::runtime_error(f.path() + " " + name + ": " + out.error().display());
    return std::move(out).value();
}

// Unlike get, returns the error text instead of throwing, or the literal "no error" on success, so
// an unexpected success shows up in the string comparison.
std::string error_of(const TavrelFile& f, const std::string& name, std::uint64_t t = 0) {
    auto out = compute_variable(f, name, t, {});
    return out.ok() ? "no error" : out.error().display();
}

// Basic variables that read every base field, and raw variables of every kind.
const char* const kVariables[] = {"theta",      "pressure", "temp", "td",    "rh", "height",
                                  "height_agl", "terrain",  "ua",   "va",    "wa", "omega",
                                  "rh2m",       "dp2m",     "lat",  "lon",   "T",  "HGT",
                                  "MAPFAC_M",   "LU_INDEX", "U10",  "QVAPOR"};

// Compares two fixtures variable by variable at times 0 and 1: shapes must match and data must be
// equal byte for byte, so NaN values and signed zeros must match too.
void expect_same_variables(const std::string& a, const std::string& b) {
    const TavrelFile fa = open(a);
    const TavrelFile fb = open(b);
    for (std::uint64_t t = 0; t < 2; ++t) {
        for (const char* name : kVariables) {
            const VarOutput va = get(fa, name, t);
            const VarOutput vb = get(fb, name, t);
            EXPECT_EQ(va.shape, vb.shape) << name << " t=" << t;
            // ASSERT stops here so memcmp never reads past the shorter buffer.
            ASSERT_EQ(va.data.size(), vb.data.size()) << name;
            EXPECT_EQ(std::memcmp(va.data.data(), vb.data.data(), va.data.size() * sizeof(double)),
                      0)
                << a << " vs " << b << ": " << name << " t=" << t;
        }
    }
}

TEST(PostProcessed, BigEndianVariablesEqualLittleEndianOnes) {
    // Byte order must not change a single value.
    expect_same_variables("post_float.nc", "post_bigendian.nc");
}

TEST(PostProcessed, StaticFieldsWithoutTimeGiveTheSameFieldsAtEveryTime) {
    expect_same_variables("post_float.nc", "post_static.nc");
    expect_same_variables("post_packed.nc", "post_static_packed.nc");
    // Without their time axis the raw fields keep their whole shape.
    const TavrelFile f = open("post_static.nc");
    // HGT asked at time 1 still returns its whole 4x5 field, since a field without a time axis has
    // no slice to pick.
    EXPECT_EQ(get(f, "HGT", 1).shape, (std::vector<std::uint64_t>{4, 5}));
    // T keeps its time dimension while MAPFAC_M was stored without one, and has_time_axis must
    // tell them apart.
    EXPECT_TRUE(f.reader().has_time_axis("T").value());
    EXPECT_FALSE(f.reader().has_time_axis("MAPFAC_M").value());
    EXPECT_EQ(f.reader().dataset_info("HGT").value().dimensions,
              (std::vector<std::string>{"south_north", "west_east"}));
}

TEST(PostProcessed, PackedValuesUnpackToTheOriginalsWithinThePackingsPrecision) {
    // Raw values are stored * scale_factor + add_offset in float64, exactly.
    const TavrelFile packed = open("post_packed.nc");
    const auto want = test::expected_f64("post_packed.nc.T.f64");
    // The reader's unpacked float64 values must equal the stored expected bytes exactly, not just
    // closely.
    const auto raw = packed.reader().read_dataset_f64("T").value();
    ASSERT_EQ(raw.size(), want.size());
    EXPECT_EQ(std::memcmp(raw.data(), want.data(), raw.size() * sizeof(double)), 0);

    // Every variable has 60000 steps over the range of each field: derived variables stay
    // within a few steps of the range of their inputs. Integer LU_INDEX is not packed.
    const TavrelFile original = open("post_float.nc");
    for (std::uint64_t t = 0; t < 2; ++t) {
        for (const char* name : kVariables) {
            const auto a = get(original, name, t).data;
            const auto b = get(packed, name, t).data;
            ASSERT_EQ(a.size(), b.size()) << name;
            double lo = a[0], hi = a[0];
            for (double v : a) lo = std::min(lo, v), hi = std::max(hi, v);
            // The tolerance is 1e-4 of the field's range, or of 1e-3 of the absolute maximum when
            // the range is tiny; a constant field at 300 gets max(0, 0.3) * 1e-4 = 3e-5.
            const double tolerance = 1e-4 * std::max(hi - lo, std::abs(hi) * 1e-3);
            for (std::size_t i = 0; i < a.size(); ++i) {
                ASSERT_NEAR(a[i], b[i], tolerance) << name << " t=" << t << " i=" << i;
            }
        }
    }
}

TEST(PostProcessed, ErrorsSayWhatWentWrong) {
    // An unsupported datatype class makes the open itself fail, before any variable is read.
    EXPECT_EQ(TavrelFile::open(test::fixture("post_fault_t.h5")).error().display(),
              "NetCDF error: Unsupported datatype class 6");
    const TavrelFile f = open("post_fault_size.nc");
    // Each pair is a variable and the exact message expected when computing it at time 1 from this
    // faulty fixture; height_agl needs HGT and so reports the same size mismatch as terrain.
    const std::pair<const char*, std::string> cases[] = {
        {"terrain", "dimension mismatch: HGT has 15 values, the grid needs 20"},
        {"height_agl", "dimension mismatch: HGT has 15 values, the grid needs 20"},
        {"RAINNC", "NetCDF error: dataset 'RAINNC' uses filter 32000, which is not supported"},
        {"snowh", "NetCDF error: time_index 1 out of range for shape [1, 4, 5]"},
        {"t2", "NetCDF error: dataset 'T2': scale_factor is not a number"},
        {"Q2", "NetCDF error: dataset 'Q2': scale_factor has 2 values, not one"},
        {"PSFC", "NetCDF error: dataset 'PSFC': add_offset is not finite"},
        {"nonesuch",
         "unknown variable: nonesuch (not in computed registry and not found as raw variable "
         "in file)"},
    };
    for (const auto& [name, message] : cases) EXPECT_EQ(error_of(f, name, 1), message) << name;
    // snowh succeeds at time 0 with shape [1, 4, 5], so its error above comes from the time index
    // alone.
    EXPECT_EQ(get(f, "snowh", 0).shape, (std::vector<std::uint64_t>{1, 4, 5}));
}

TEST(PostProcessed, AReadLargerThanMemoryIsRefusedUpFront) {
    const TavrelFile f = open("post_huge.h5");
    // 2^44 elements of 4 bytes, decoded and as float64.
    const std::string message =
        "NetCDF error: dataset 'HUGE' is too large to read (211106232532992 "
        "bytes, more than the " +
        std::to_string(physical_memory_bytes()) + " bytes of memory)";
    // The size is checked from the shape before reading: 2^44 elements at 4 bytes decoded plus 8
    // bytes as float64 is 12 * 2^44 = 211106232532992 bytes, so compute_variable and the reader
    // refuse with the same message.
    EXPECT_EQ(error_of(f, "HUGE"), message);
    EXPECT_EQ(f.reader().read_dataset_f64("HUGE").error().display(), message);
}

TEST(PostProcessed, DimensionListsThatNameNoDimensionKeepTheFirstAxisRule) {
    auto image = test::slurp(test::fixture("post_bad_dimension_lists.h5"));
    // The three lists that point at a group, at a dataset in a subgroup or at the dataset itself
    // must be ignored, so the first axis counts as time and slice 1 is {3, 4, 5}; proper has no
    // time axis only when its list resolves.
    const auto check = [](const hdf5::Hdf5Reader& reader, bool proper_resolves) {
        for (const char* name : {"to_group", "to_subgroup_dataset", "to_itself"}) {
            EXPECT_TRUE(reader.has_time_axis(name).value()) << name;
            EXPECT_EQ(reader.read_time_slice_f64(name, 1).value(), (std::vector<double>{3, 4, 5}))
                << name;
        }
        EXPECT_EQ(reader.has_time_axis("proper").value(), !proper_resolves);
    };
    {
        const TavrelFile f = open("post_bad_dimension_lists.h5");
        check(f.reader(), true);
        // With its list resolved, proper has no time axis, and asking for time 1 returns all six
        // values.
        EXPECT_EQ(get(f, "proper", 1).data, (std::vector<double>{0, 1, 2, 3, 4, 5}));
    }
    // Global heap collections cut short: no list resolves, none is followed past the file.
    for (std::size_t at = 0; at + 16 <= image.size(); ++at) {
        // Wherever the bytes GCOL appear, eight bytes at offset 8 from them are patched using the
        // image size; the at + 16 bound keeps that patch inside the image.
        if (std::memcmp(image.data() + at, "GCOL", 4) == 0) {
            test::patch_le(image, at + 8, image.size(), 8);
        }
    }
    const test::ScratchFile cut(image);
    // The damaged heap must not stop the open; only resolving dimension lists is affected.
    auto f = TavrelFile::open(cut.path());
    ASSERT_TRUE(f.ok()) << f.error().display();
    // Called with false: proper now falls back to the first-axis rule like the other three.
    check(f.value().reader(), false);
}

}  // namespace
}  // namespace tavrel
