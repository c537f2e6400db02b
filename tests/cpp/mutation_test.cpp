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

// The dataset model may also meet its own broken invariants (internal faults) on odd shapes.
void exercise_model(const std::string& path) {
    auto file = TavrelFile::open(path);
    if (!file.ok()) return;
    (void)file.value().times().ok();
    for (const char* name : {"T", "temp", "t2", "Times"}) {
        try {
            (void)compute_variable(file.value(), name, 0, {}).ok();
        } catch (const InternalFault&) {
        }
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
    exercise_model(scratch.path());
}

struct Budget {
    Clock::time_point start = Clock::now();
    std::size_t variants = 0;
    bool spent() const { return Clock::now() - start > kTimeBudget; }
};

void mutate(const std::string& seed, Budget& budget) {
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
}

TEST(Mutation, DamagedFilesEndInErrors) {
    Budget budget;
    for (const char* seed : {"seed_classic.h5", "seed_dense.h5", "seed_netcdf4.nc"})
        mutate(seed, budget);
    std::printf("checked %zu damaged variants\n", budget.variants);
    EXPECT_GT(budget.variants, 1000u);
}

}  // namespace
}  // namespace tavrel
