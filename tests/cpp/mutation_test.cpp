// Truncated and corrupted copies of small real files must end in errors, never in a crash,
// a hang, a read outside a buffer or an unbounded allocation. Run under the sanitizers.
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "compute/dispatch.hpp"
#include "file.hpp"
#include "support.hpp"

namespace tavrel {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kTimeBudget = std::chrono::seconds(90);

// Reads everything a caller can ask of the reader. Reader code must fail with errors only.
void exercise_reader(const hdf5::Hdf5Reader& reader) {
    for (const auto& [name, address] : reader.root_links()) {
        (void)reader.dataset_shape(name).ok();
        (void)reader.read_time_slice_f64(name, 0).ok();
        (void)reader.read_time_slice_f64(name, 1).ok();
        (void)reader.read_raw_bytes(name).ok();
        (void)reader.read_dataset_f64(name).ok();
    }
    for (const auto& [name, value] : reader.global_attrs()) (void)reader.global_attr_f64(name).ok();
}

// The dataset model reads every base field; no file content may reach an internal fault.
void exercise_model(const std::string& path, const std::string& what) {
    auto file = TavrelFile::open(path);
    if (!file.ok()) return;
    (void)file.value().times().ok();
    ComputeOptions lakes;
    lakes.lake_interp = 1e6;
    for (const char* name : {"T", "temp", "t2", "Times", "terrain", "height_agl", "ua", "va", "wa",
                             "rh", "lat", "lon", "HGT", "MAPFAC_M", "QVAPOR"}) {
        for (std::uint64_t t : {0, 1}) {
            try {
                (void)compute_variable(file.value(), name, t, {}).ok();
            } catch (const InternalFault& e) {
                ADD_FAILURE() << what << ": " << name << ": " << e.what();
            }
        }
    }
    try {
        (void)compute_variable(file.value(), "rh2m", 0, lakes).ok();
    } catch (const InternalFault& e) {
        ADD_FAILURE() << what << ": rh2m with lakes: " << e.what();
    }
}

void check_variant(const std::vector<std::uint8_t>& bytes, const std::string& what) {
    test::ScratchFile scratch(bytes);
    auto reader = hdf5::Hdf5Reader::open(scratch.path());
    if (reader.ok()) {
        try {
            exercise_reader(reader.value());
        } catch (const std::exception& e) {
            ADD_FAILURE() << what << ": " << e.what();
        }
    }
    exercise_model(scratch.path(), what);
}

// Each seed has its share of the time.
struct Budget {
    Clock::duration share;
    Clock::time_point start = Clock::now();
    std::size_t variants = 0;
    bool spent() const { return Clock::now() - start > share; }
};

void mutate(const std::string& seed, Budget&& budget, std::size_t& total) {
    const auto original = test::slurp(test::fixture(seed));
    ASSERT_FALSE(original.empty());
    // Truncations, evenly spread.
    for (std::size_t k = 0; k < 150 && !budget.spent(); ++k) {
        const std::size_t len = original.size() * k / 150;
        check_variant({original.begin(), original.begin() + static_cast<std::ptrdiff_t>(len)},
                      seed + " truncated to " + std::to_string(len));
        ++budget.variants;
    }
    // Single-byte changes across the file, then a few multi-byte ones.
    std::mt19937_64 rng(std::hash<std::string>{}(seed));
    const std::size_t stride = std::max<std::size_t>(1, original.size() / 700);
    for (std::size_t p = 0; p < original.size() && !budget.spent(); p += stride) {
        for (const std::uint8_t value :
             {std::uint8_t(original[p] ^ 0xFF), std::uint8_t(original[p] + 1)}) {
            auto bytes = original;
            bytes[p] = value;
            check_variant(bytes,
                          seed + " byte " + std::to_string(p) + " = " + std::to_string(value));
            ++budget.variants;
        }
    }
    for (int n = 0; n < 300 && !budget.spent(); ++n) {
        auto bytes = original;
        for (int k = 0; k < 4; ++k) bytes[rng() % bytes.size()] = static_cast<std::uint8_t>(rng());
        check_variant(bytes, seed + " random variant " + std::to_string(n));
        ++budget.variants;
    }
    total += budget.variants;
}

TEST(Mutation, DamagedFilesEndInErrors) {
    // Reader structures of every kind; packed, static and big-endian post-processed WRF files;
    // dimension lists that name no dimension.
    const char* seeds[] = {"seed_classic.h5",
                           "seed_dense.h5",
                           "seed_netcdf4.nc",
                           "post_packed.nc",
                           "post_static.nc",
                           "post_bigendian.nc",
                           "post_bad_dimension_lists.h5"};
    const auto share = kTimeBudget / std::size(seeds);
    std::size_t total = 0;
    for (const char* seed : seeds) mutate(seed, Budget{share}, total);
    std::printf("checked %zu damaged variants\n", total);
    EXPECT_GT(total, 1000u);
}

}  // namespace
}  // namespace tavrel
