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

// A span of time cut into consecutive shares, each ending where its part of the whole ends:
// what a quick share leaves over goes to those after it, and a slow one cannot take theirs.
class Shares {
public:
    Shares(Clock::duration total, std::size_t count)
        : start_(Clock::now()), total_(total), count_(count) {}
    Clock::time_point end_of(std::size_t share) const {
        return start_ + total_ * (share + 1) / count_;
    }

private:
    Clock::time_point start_;
    Clock::duration total_;
    std::size_t count_;
};

// The three kinds of damage that every seed gets, each within its own share of the seed's time
// (and at least once, should an earlier one have overrun).
enum Kind : std::size_t { Truncations, ByteChanges, RandomVariants, KindCount };

struct SeedReport {
    std::size_t variants[KindCount] = {};
    double seconds = 0;
};

void truncations(const std::vector<std::uint8_t>& original, const std::string& seed,
                 Clock::time_point end, std::size_t& count) {
    // Evenly spread over the file's length.
    for (std::size_t k = 0; k < 150 && (k == 0 || Clock::now() < end); ++k) {
        const std::size_t len = original.size() * k / 150;
        check_variant({original.begin(), original.begin() + static_cast<std::ptrdiff_t>(len)},
                      seed + " truncated to " + std::to_string(len));
        ++count;
    }
}

void byte_changes(const std::vector<std::uint8_t>& original, const std::string& seed,
                  Clock::time_point end, std::size_t& count) {
    // Single-byte changes across the file.
    const std::size_t stride = std::max<std::size_t>(1, original.size() / 700);
    for (std::size_t p = 0; p < original.size() && (p == 0 || Clock::now() < end); p += stride) {
        for (const std::uint8_t value :
             {std::uint8_t(original[p] ^ 0xFF), std::uint8_t(original[p] + 1)}) {
            auto bytes = original;
            bytes[p] = value;
            check_variant(bytes,
                          seed + " byte " + std::to_string(p) + " = " + std::to_string(value));
            ++count;
        }
    }
}

void random_variants(const std::vector<std::uint8_t>& original, const std::string& seed,
                     Clock::time_point end, std::size_t& count) {
    // Four bytes changed at once, the same ones on every run.
    std::mt19937_64 rng(std::hash<std::string>{}(seed));
    for (int n = 0; n < 300 && (n == 0 || Clock::now() < end); ++n) {
        auto bytes = original;
        for (int k = 0; k < 4; ++k) bytes[rng() % bytes.size()] = static_cast<std::uint8_t>(rng());
        check_variant(bytes, seed + " random variant " + std::to_string(n));
        ++count;
    }
}

SeedReport mutate(const std::string& seed, Clock::time_point end) {
    const auto original = test::slurp(test::fixture(seed));
    SeedReport report;
    if (original.empty()) {
        ADD_FAILURE() << seed << " is empty";
        return report;
    }
    const auto start = Clock::now();
    const Shares kinds(end > start ? end - start : Clock::duration::zero(), KindCount);
    truncations(original, seed, kinds.end_of(Truncations), report.variants[Truncations]);
    byte_changes(original, seed, kinds.end_of(ByteChanges), report.variants[ByteChanges]);
    random_variants(original, seed, kinds.end_of(RandomVariants),
                    report.variants[RandomVariants]);
    report.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return report;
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
    const Shares shares(kTimeBudget, std::size(seeds));
    std::size_t total = 0;
    for (std::size_t i = 0; i < std::size(seeds); ++i) {
        const SeedReport r = mutate(seeds[i], shares.end_of(i));
        std::printf("%-28s %3zu truncations, %4zu byte changes, %3zu random variants in %5.1f s\n",
                    seeds[i], r.variants[Truncations], r.variants[ByteChanges],
                    r.variants[RandomVariants], r.seconds);
        for (const std::size_t n : r.variants) total += n;
    }
    std::printf("checked %zu damaged variants\n", total);
    EXPECT_GT(total, 1000u);
}

}  // namespace
}  // namespace tavrel
