// Dataset shapes and values of whole files written by h5py and netCDF4 (fx_datasets.py) and of
// the real WRF sample, compared with what those libraries read; refused and damaged datasets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "buffers.hpp"
#include "byte_builder.hpp"
#include "hdf5_reader/dataset_data.hpp"
#include "hdf5_reader/reader.hpp"
#include "support.hpp"

namespace tavrel::hdf5 {
namespace {

using Shapes = std::map<std::string, std::vector<std::uint64_t>>;

// Each line of the fixture is a name, a tab, then the sizes separated by whitespace.
Shapes read_shapes(const std::string& file_name) {
    Shapes out;
    std::ifstream in(test::fixture(file_name + ".shapes.txt"));
    for (std::string line; std::getline(in, line);) {
        const auto tab = line.find('\t');
        std::istringstream sizes(line.substr(tab + 1));
        std::vector<std::uint64_t> dims;
        for (std::uint64_t n; sizes >> n;) dims.push_back(n);
        out[line.substr(0, tab)] = dims;
    }
    // A missing or empty fixture fails here rather than letting a test compare nothing.
    EXPECT_FALSE(out.empty()) << file_name;
    return out;
}

// Only datasets with a .f64 fixture of expected values are compared; expect_file_matches skips the
// rest.
bool has_expected(const std::string& file_name, const std::string& dataset) {
    return std::filesystem::exists(test::fixture(file_name + "." + dataset + ".f64"));
}

// Bit for bit, so that a NaN or a signed zero that the library reads is matched exactly.
void expect_same(const std::vector<double>& got, const std::vector<double>& want,
                 const std::string& what) {
    // Sizes are asserted first, so the memcmp below never reads past the shorter buffer.
    ASSERT_EQ(got.size(), want.size()) << what;
    EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(double)), 0) << what;
}

Hdf5Reader open(const std::string& path) {
    // Turns a failed open into an exception so callers get the reader by value; googletest then
    // reports the test as failed.
    auto reader = Hdf5Reader::open(path);
    if (!reader.ok()) throw std::runtime_error(reader.error().display());
    return std::move(reader).value();
}

// The shape, the whole dataset and every time slice equal what the writing library reads.
void expect_dataset_matches(const Hdf5Reader& reader, const std::string& file_name,
                            const std::string& name, const std::vector<std::uint64_t>& dims) {
    const std::string what = file_name + " " + name;
    auto shape = reader.dataset_shape(name);
    ASSERT_TRUE(shape.ok()) << what << ": " << shape.error().display();
    EXPECT_EQ(shape.value(), dims) << what;

    const auto want = test::expected_f64(file_name + "." + name + ".f64");
    auto whole = reader.read_dataset_f64(name);
    ASSERT_TRUE(whole.ok()) << what << ": " << whole.error().display();
    expect_same(whole.value(), want, what + " whole");

    // Without a leading time dimension, any index (100 here) yields the whole dataset.
    if (dims.size() <= 1) {
        auto any_t = reader.read_time_slice_f64(name, 100);
        ASSERT_TRUE(any_t.ok()) << what;
        expect_same(any_t.value(), want, what + " t=100");
        return;
    }
    // Values per time step; for dims [3, 4, 5, 6] that is 360 / 3 = 120.
    const std::size_t slab = want.size() / dims[0];
    for (std::uint64_t t = 0; t < dims[0]; ++t) {
        auto got = reader.read_time_slice_f64(name, t);
        ASSERT_TRUE(got.ok()) << what << " t=" << t << ": " << got.error().display();
        // Slice t is the run [t*slab, (t+1)*slab) of the row-major expected values.
        const std::vector<double> part(want.begin() + t * slab, want.begin() + (t + 1) * slab);
        expect_same(got.value(), part, what + " t=" + std::to_string(t));
    }
}

// Every listed dataset with expected values; returns how many were compared.
int expect_file_matches(const std::string& path, const std::string& file_name) {
    const Hdf5Reader reader = open(path);
    int compared = 0;
    for (const auto& [name, dims] : read_shapes(file_name)) {
        if (!has_expected(file_name, name)) continue;
        expect_dataset_matches(reader, file_name, name, dims);
        ++compared;
    }
    return compared;
}

// The count pins how many datasets have expected values, so a dataset silently skipped changes it
// from 59.
TEST(ReaderDatasets, H5pyDatasetsOfEveryTypeAndLayoutMatch) {
    // Contiguous, compact and chunked, every element type in both byte orders, shuffle/deflate
    // alone and together, edge chunks, a two-level chunk tree, Fletcher-32, datasets never
    // written, unwritten and filter-masked chunks, and deflate streams that yield fewer or more
    // bytes than their chunk holds.
    EXPECT_EQ(expect_file_matches(test::fixture("datasets.h5"), "datasets.h5"), 59);
}

TEST(ReaderDatasets, NetCdf4FileLaidOutAsWrfMatches) {
    EXPECT_EQ(expect_file_matches(test::fixture("datasets_wrf.nc"), "datasets_wrf.nc"), 6);
}

TEST(ReaderDatasets, EveryVariableOfTheSampleFileMatchesNetCdf4) {
    // The sample file is optional; the test is skipped when test::sample_file() is empty.
    if (test::sample_file().empty()) GTEST_SKIP() << "sample file not present";
    // Here every listed variable must have expected values, since the count must equal the number
    // of lines read.
    EXPECT_EQ(expect_file_matches(test::sample_file(), "sample"), read_shapes("sample").size());
}

TEST(ReaderDatasets, RawBytesOfCharacterArrays) {
    const Hdf5Reader reader = open(test::fixture("datasets_wrf.nc"));
    auto bytes = reader.read_raw_bytes("Times");
    ASSERT_TRUE(bytes.ok());
    const std::string text(bytes.value().begin(), bytes.value().end());
    // The three strings of the character array come back joined, with nothing between them.
    EXPECT_EQ(text, "2024-06-01_00:00:002024-06-01_01:00:002024-06-01_02:00:00");
}

TEST(ReaderDatasets, NamesAndTimeIndexErrors) {
    const Hdf5Reader reader = open(test::fixture("datasets_wrf.nc"));
    auto lower = reader.read_time_slice_f64("t", 0);
    ASSERT_FALSE(lower.ok());
    // A name differing only in case is not found, and this kind of error has its own message
    // without the NetCDF prefix.
    EXPECT_EQ(lower.error().display(), "variable not found in WRF file: t");
    EXPECT_EQ(reader.dataset_shape("t").error().kind(), CoreError::Kind::VarNotFound);

    auto late = reader.read_time_slice_f64("T", 3);
    ASSERT_FALSE(late.ok());
    // Index 3 is one past the last of the 3 time steps.
    EXPECT_EQ(late.error().display(),
              "NetCDF error: time_index 3 out of range for shape [3, 4, 5, 6]");
}

TEST(ReaderDatasets, HeadersAreParsedOnceAndTimeSlicesReadOnlyTheirChunks) {
    const Hdf5Reader reader = open(test::fixture("datasets_wrf.nc"));
    ASSERT_TRUE(reader.dataset_info("T").ok());
    const auto before = reader.file().read_count();
    auto again = reader.dataset_info("T");
    ASSERT_TRUE(again.ok());
    // A second dataset_info call makes no reads, so the parsed header is kept from the first call.
    EXPECT_EQ(reader.file().read_count(), before);
    EXPECT_EQ(again.value().dims, (std::vector<std::uint64_t>{3, 4, 5, 6}));

    // The same tree walk either way; the slice reads one of the three chunks.
    const auto start = reader.file().read_count();
    ASSERT_TRUE(reader.read_time_slice_f64("T", 1).ok());
    const auto slice_reads = reader.file().read_count() - start;
    ASSERT_TRUE(reader.read_dataset_f64("T").ok());
    const auto whole_reads = reader.file().read_count() - start - slice_reads;
    // The whole read and the slice walk the same tree, so the difference of 2 is the two chunks of
    // three that the slice skips.
    EXPECT_EQ(whole_reads - slice_reads, 2u);
}

// shape_reads tells whether dataset_shape still succeeds for the refused dataset; message is the
// error text after the NetCDF prefix.
struct Refusal {
    const char* file;
    const char* name;
    bool shape_reads;
    const char* message;
};

TEST(ReaderDatasets, RefusedDatasetsNameTheirReason) {
    const Refusal cases[] = {
        {"datasets.h5", "scale_offset", true,
         "dataset 'scale_offset' uses filter 6, which is not supported"},
        {"datasets.h5", "lzf", true, "dataset 'lzf' uses filter 32000, which is not supported"},
        {"datasets.h5", "compound", false, "Unsupported datatype class 6"},
        {"datasets_latest.h5", "chunk_v4", true,
         "dataset 'chunk_v4' uses a version-4 chunk index, which is not supported"},
        {"datasets_latest.h5", "chunk_v4_single", true,
         "dataset 'chunk_v4_single' uses a version-4 chunk index, which is not supported"},
        {"datasets_latest.h5", "chunk_v4_ext", true,
         "dataset 'chunk_v4_ext' uses a version-4 chunk index, which is not supported"},
    };
    for (const Refusal& c : cases) {
        const Hdf5Reader reader = open(test::fixture(c.file));
        const std::string expected = std::string("NetCDF error: ") + c.message;
        auto shape = reader.dataset_shape(c.name);
        // Filter and chunk-index refusals still report the shape from the fixture, while an
        // unsupported datatype fails even there.
        if (c.shape_reads) {
            ASSERT_TRUE(shape.ok()) << c.name << ": " << shape.error().display();
            EXPECT_EQ(shape.value(), read_shapes(c.file).at(c.name)) << c.name;
        } else {
            ASSERT_FALSE(shape.ok()) << c.name;
            EXPECT_EQ(shape.error().display(), expected);
        }
        auto slice = reader.read_time_slice_f64(c.name, 0);
        auto whole = reader.read_dataset_f64(c.name);
        auto raw = reader.read_raw_bytes(c.name);
        // All three read paths must fail, each with the same message.
        ASSERT_FALSE(slice.ok() || whole.ok() || raw.ok()) << c.name;
        EXPECT_EQ(slice.error().display(), expected);
        EXPECT_EQ(whole.error().display(), expected);
        EXPECT_EQ(raw.error().display(), expected);
    }
}

TEST(ReaderDatasets, ContiguousDataUnderVersionTwoHeadersReads) {
    EXPECT_EQ(expect_file_matches(test::fixture("datasets_latest.h5"), "datasets_latest.h5"), 1);
}

// --- Damaged copies of a real file ---

// Offset of the first occurrence of the bytes in the image.
std::size_t find_bytes(const std::vector<std::uint8_t>& image,
                       const std::vector<std::uint8_t>& what) {
    const auto at = std::search(image.begin(), image.end(), what.begin(), what.end());
    // Throws when the bytes are absent, so a changed fixture fails instead of patching the wrong
    // place.
    if (at == image.end()) throw std::runtime_error("pattern not in file");
    return static_cast<std::size_t>(at - image.begin());
}

std::vector<std::uint8_t> le(std::uint64_t v, std::size_t width) {
    std::vector<std::uint8_t> out(width);
    // Low byte first; bits above width*8 are dropped.
    for (std::size_t i = 0; i < width; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
    return out;
}

// The offset of a dataset's version-3 chunked layout message body in the file image.
std::size_t layout_offset(const std::vector<std::uint8_t>& image, const Hdf5Reader& reader,
                          const std::string& name) {
    const auto info = reader.dataset_info(name).value();
    const auto& chunked = std::get<Chunked>(info.layout);
    // Version 3, chunked class 2 and the dimensionality, followed by this dataset's 8-byte B-tree
    // address.
    std::vector<std::uint8_t> pattern = {3, 2, chunked.key_rank};
    const auto address = le(chunked.btree_address, 8);
    pattern.insert(pattern.end(), address.begin(), address.end());
    return find_bytes(image, pattern);
}

// The reader is declared last, so it is destroyed before the scratch file it opened.
struct Damaged {
    std::unique_ptr<test::ScratchFile> file;
    std::unique_ptr<Hdf5Reader> reader;
};

template <class Patch>
Damaged damaged_copy(const std::string& name, Patch patch) {
    auto image = test::slurp(test::fixture("datasets.h5"));
    const Hdf5Reader original = open(test::fixture("datasets.h5"));
    // The offset comes from the unpatched file opened as original; the patch edits only the image.
    patch(image, original, layout_offset(image, original, name));
    Damaged out;
    out.file = std::make_unique<test::ScratchFile>(image);
    out.reader = std::make_unique<Hdf5Reader>(open(out.file->path()));
    return out;
}

void expect_refused(const Hdf5Reader& reader, const std::string& name, const std::string& message) {
    for (auto result : {reader.read_time_slice_f64(name, 0), reader.read_dataset_f64(name)}) {
        ASSERT_FALSE(result.ok()) << name;
        EXPECT_EQ(result.error().display(), "NetCDF error: " + message);
    }
}

TEST(ReaderDatasets, DamagedChunkLayoutsAreRefused) {
    // no_filter is [6, 5] in chunks of [4, 2]: the sizes follow the layout's 11 fixed bytes.
    auto zero = damaged_copy("no_filter", [](auto& image, auto&, std::size_t at) {
        // at + 11 is the first chunk size, so at + 15 is the second, 2, set here to 0. The
        // dataspace is untouched, so the shape [6, 5] still reads.
        test::patch_le(image, at + 11 + 4, 0, 4);
    });
    expect_refused(*zero.reader, "no_filter", "dataset 'no_filter' has a chunk size of 0");
    EXPECT_EQ(zero.reader->dataset_shape("no_filter").value(), (std::vector<std::uint64_t>{6, 5}));

    auto fewer = damaged_copy("no_filter", [](auto& image, auto&, std::size_t at) {
        image[at + 2] = 2;  // dimensionality 2: one chunk size for two dimensions
    });
    expect_refused(*fewer.reader, "no_filter",
                   "dataset 'no_filter' has 1 chunk sizes for 2 dimensions");

    auto huge = damaged_copy("no_filter", [](auto& image, auto&, std::size_t at) {
        // Both chunk sizes become 0xFFFFFFFF, so one chunk would hold about 2^64 elements.
        test::patch_le(image, at + 11, 0xFFFFFFFF, 4);
        test::patch_le(image, at + 15, 0xFFFFFFFF, 4);
    });
    expect_refused(*huge.reader, "no_filter",
                   "chunks of dataset 'no_filter' are too large to read");
}

// datasets.h5 with the first dimension of "unwritten" ([4, 3, 5], one chunk of [1, 3, 5]
// written) claimed to be `rows`.
test::ScratchFile unwritten_with_rows(std::uint64_t rows) {
    auto image = test::slurp(test::fixture("datasets.h5"));
    // The dataspace's three 8-byte sizes 4, 3, 5 in a row. The first match in the image is
    // patched.
    std::vector<std::uint8_t> dims = le(4, 8);
    for (auto n : {3, 5}) {
        const auto b = le(n, 8);
        dims.insert(dims.end(), b.begin(), b.end());
    }
    // Only the first size is rewritten.
    test::patch_le(image, find_bytes(image, dims), rows, 8);
    return test::ScratchFile(image);
}

TEST(ReaderDatasets, ResultsLargerThanMemoryOrThanTheFileCouldHoldAreRefused) {
    // 197912092999680 is 2^40 * 15 * (4 + 8): each of the 15 elements per row is counted once
    // decoded and once as float64.
    const test::ScratchFile huge = unwritten_with_rows(std::uint64_t{1} << 40);
    const Hdf5Reader reader = open(huge.path());
    auto whole = reader.read_dataset_f64("unwritten");
    ASSERT_FALSE(whole.ok());
    // 2^40 * 15 elements of 4 bytes, decoded and as float64.
    EXPECT_EQ(whole.error().display(),
              "NetCDF error: dataset 'unwritten' is too large to read (197912092999680 bytes, "
              "more than the " +
                  std::to_string(physical_memory_bytes()) + " bytes of memory)");
    // One time slice is small and still reads: the written row and an unwritten one.
    const auto want = test::expected_f64("datasets.h5.unwritten.f64");
    // Row 1 is values 15 to 29 of the expected file, at 3 * 5 = 15 values per row.
    expect_same(reader.read_time_slice_f64("unwritten", 1).value(),
                std::vector<double>(want.begin() + 15, want.begin() + 30), "row 1");
    // Row 3 has no written chunk and reads as zeros.
    expect_same(reader.read_time_slice_f64("unwritten", 3).value(), std::vector<double>(15, 0.0),
                "row 3");

    // 2^23 rows fit memory, but are more than deflate can make of the file's bytes.
    const test::ScratchFile large = unwritten_with_rows(std::uint64_t{1} << 23);
    // 503316480 is 2^23 * 15 * 4, the decoded bytes alone, which this check compares with the
    // file's size.
    auto refused = open(large.path()).read_dataset_f64("unwritten");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().display(),
              "NetCDF error: dataset 'unwritten' is too large to read (503316480 bytes from a "
              "file of " +
                  std::to_string(test::slurp(large.path()).size()) + " bytes)");
}

TEST(ReaderDatasets, CorruptChunkIsAnError) {
    auto image = test::slurp(test::fixture("datasets.h5"));
    const Hdf5Reader original = open(test::fixture("datasets.h5"));
    const auto info = original.dataset_info("deflate_only").value();
    std::vector<ChunkRecord> records;
    // Chunk positions come from walking the undamaged file's tree.
    ASSERT_TRUE(collect_chunks(original.file(), std::get<Chunked>(info.layout).btree_address,
                               std::get<Chunked>(info.layout).key_rank, records)
                    .ok());
    ASSERT_FALSE(records.empty());
    // The records from the undamaged file give the offset of the chunk's last stored byte.
    image[records[0].address + records[0].stored_size - 1] ^= 0x55;  // the Adler-32 trailer
    test::ScratchFile file(image);
    expect_refused(open(file.path()), "deflate_only", "corrupt deflate stream");
}

}  // namespace
}  // namespace tavrel::hdf5
