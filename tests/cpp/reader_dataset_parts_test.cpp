// The parts of dataset reading that no library writes damaged: header message decoders, the
// chunk filters, the chunk B-tree walk and element conversion, on hand-made bytes.
#include <gtest/gtest.h>

#include <libdeflate.h>

#include <bit>
#include <cstring>

#include "byte_builder.hpp"
#include "hdf5_reader/dataset_data.hpp"
#include "hdf5_reader/dataset_header.hpp"
#include "hdf5_reader/inflate.hpp"
#include "support.hpp"

namespace tavrel::hdf5 {
namespace {

using test::ByteBuilder;
using Dims = std::vector<std::uint64_t>;

// Compresses at level 6 into a buffer of the library's worst-case bound, then shrinks it to the
// bytes actually written.
Bytes zlib(const Bytes& data) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(6);
    Bytes out(libdeflate_zlib_compress_bound(c, data.size()));
    out.resize(libdeflate_zlib_compress(c, data.data(), data.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

// Byte i is i*7+1 modulo 256. Since 7 is odd, the first 256 bytes all differ, so any misplaced
// byte changes the result.
Bytes counting(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return b;
}

TEST(DatasetHeader, Dataspace) {
    ByteBuilder v1;
    // Version 1 has 8 bytes before the sizes, and each size takes 8 bytes.
    v1.u8(1).u8(4).u8(0).zeros(5).u64(3).u64(40).u64(99).u64(100);
    EXPECT_EQ(parse_dataspace(v1.bytes()).value(), (Dims{3, 40, 99, 100}));
    // 30 bytes hold the header, two whole sizes and 6 bytes of the third; only whole sizes are
    // kept.
    const Bytes cut(v1.bytes().begin(), v1.bytes().begin() + 30);
    EXPECT_EQ(parse_dataspace(cut).value(), (Dims{3, 40}));

    ByteBuilder v2;  // sizes, then maximum sizes that are not read
    // Version 2 has a 4-byte header, so 7 and 8 follow at once.
    v2.u8(2).u8(2).u8(1).u8(1).u64(7).u64(8).u64(UNDEFINED_ADDRESS).u64(8);
    EXPECT_EQ(parse_dataspace(v2.bytes()).value(), (Dims{7, 8}));
    EXPECT_EQ(parse_dataspace(Bytes{2, 0, 0, 0}).value(), Dims{});  // scalar
    // An empty message gives no dimensions rather than an error, while the two-byte message below
    // is refused.
    EXPECT_EQ(parse_dataspace(Bytes{}).value(), Dims{});
    EXPECT_EQ(parse_dataspace(Bytes{1, 4}).error().display(),
              "NetCDF error: Dataspace message too short");
}

TEST(DatasetHeader, DatatypeClassesAndSizes) {
    struct Case {
        std::uint8_t class_and_version;
        std::uint8_t bits;
        std::uint32_t size;
        const char* result;  // dtype, "!" for big-endian, or the error message
    };
    const Case cases[] = {
        {0x10, 0x00, 1, "U8"},
        {0x10, 0x08, 1, "I8"},
        {0x10, 0x09, 1, "I8"},  // byte order of one byte is moot
        {0x10, 0x00, 2, "U16"},
        {0x10, 0x08, 2, "I16"},
        {0x10, 0x09, 2, "I16!"},
        {0x10, 0x08, 4, "I32"},
        {0x10, 0x00, 4, "U32"},
        {0x10, 0x01, 4, "U32!"},
        {0x10, 0x08, 8, "I64"},
        {0x10, 0x00, 8, "U64"},
        {0x11, 0x20, 4, "F32"},
        {0x11, 0x20, 8, "F64"},
        {0x11, 0x21, 8, "F64!"},
        {0x13, 0x01, 19, "U8 text"},
        {0x10, 0x00, 3, "Unsupported integer size 3"},
        {0x10, 0x00, 16, "Unsupported integer size 16"},
        {0x11, 0x20, 2, "Unsupported float size 2"},
        {0x16, 0x00, 8, "Unsupported datatype class 6"},
        {0x19, 0x00, 16, "Unsupported datatype class 9"},
    };
    for (const Case& c : cases) {
        ByteBuilder b;
        // An 8-byte header with the size at bytes 4 to 7, then four zero bytes, 12 in all.
        b.u8(c.class_and_version).u8(c.bits).u8(0).u8(0).u32(c.size).zeros(4);
        auto got = parse_datatype(b.bytes());
        const std::string want = c.result;
        if (!got.ok()) {
            EXPECT_EQ(got.error().display(), "NetCDF error: " + want);
            continue;
        }
        // Indexed by the Dtype value, so this list must follow Dtype's enumerator order for the
        // printed name to be right.
        const char* names[] = {"F32", "F64", "I8", "U8", "I16", "U16", "I32", "U32", "I64", "U64"};
        const std::string name = std::string(names[static_cast<int>(got.value().dtype)]) +
                                 (got.value().big_endian ? "!" : "") +
                                 (got.value().text ? " text" : "");
        EXPECT_EQ(name, want) << int(c.class_and_version) << " " << c.size;
    }
    // Seven bytes, one short of the header that holds the size.
    EXPECT_EQ(parse_datatype(Bytes{0x11, 0x20, 0, 0, 4, 0, 0}).error().display(),
              "NetCDF error: Datatype message too short");
}

TEST(DatasetHeader, Layouts) {
    ByteBuilder contiguous;
    // Version 3, class 1, an 8-byte address and an 8-byte size make 18 bytes, so short3 is 17.
    contiguous.u8(3).u8(1).u64(0x800).u64(96);
    EXPECT_EQ(std::get<Contiguous>(parse_layout(contiguous.bytes()).value()),
              (Contiguous{0x800, 96}));
    const Bytes short3(contiguous.bytes().begin(), contiguous.bytes().end() - 1);
    EXPECT_EQ(parse_layout(short3).error().display(), "NetCDF error: Contiguous layout too short");
    Bytes v4(contiguous.bytes().begin(), contiguous.bytes().end());
    v4[0] = 4;
    // Version 4 lays out contiguous storage the same way as version 3.
    EXPECT_EQ(std::get<Contiguous>(parse_layout(v4).value()), (Contiguous{0x800, 96}));
    Bytes short4 = short3;
    short4[0] = 4;
    EXPECT_EQ(parse_layout(short4).error().display(),
              "NetCDF error: Contiguous layout v4 too short");

    ByteBuilder chunked;  // a 4-D float32 dataset: four chunk sizes, then the element size
    // Three single bytes and the 8-byte address make 11 fixed bytes. Then come dimensionality-many
    // u32 values; the last, the element size, is not among the chunk_dims expected.
    chunked.u8(3).u8(2).u8(5).u64(0x1234).u32(1).u32(14).u32(48).u32(49).u32(4);
    EXPECT_EQ(std::get<Chunked>(parse_layout(chunked.bytes()).value()),
              (Chunked{{1, 14, 48, 49}, 0x1234, 5}));
    // 19 bytes are the 11 fixed bytes and two sizes, so the cut keeps {1, 14}.
    const Bytes cut(chunked.bytes().begin(), chunked.bytes().begin() + 19);
    EXPECT_EQ(std::get<Chunked>(parse_layout(cut).value()).chunk_dims,
              (std::vector<std::uint32_t>{1, 14}));
    // Ten bytes stop inside the address.
    const Bytes ten(chunked.bytes().begin(), chunked.bytes().begin() + 10);
    EXPECT_EQ(parse_layout(ten).error().display(), "NetCDF error: Chunked layout too short");
    EXPECT_EQ(parse_layout(Bytes{3}).error().display(), "NetCDF error: Layout message too short");

    // With the chunked class byte 2, versions 4 and 5 are named as unreadable instead of failing
    // the parse.
    for (std::uint8_t version : {4, 5}) {
        const Bytes message = {version, 2, 1, 2, 3};
        EXPECT_EQ(std::get<UnreadableLayout>(parse_layout(message).value()).reason,
                  "uses a version-4 chunk index");
    }
    // Compact data is kept; storage that is not read is named, never taken for no data.
    EXPECT_EQ(std::get<Compact>(parse_layout(Bytes{3, 0, 4, 0, 1, 2, 3, 4}).value()).data,
              (std::vector<std::uint8_t>{1, 2, 3, 4}));
    // Compact version 3 is class 0, a u16 size, then the data. Here the size 5 has only four bytes
    // behind it.
    EXPECT_EQ(parse_layout(Bytes{3, 0, 5, 0, 1, 2, 3, 4}).error().display(),
              "NetCDF error: Compact layout too short");
    const std::pair<Bytes, const char*> unread[] = {
        {{2, 1, 0, 0}, "has a layout message of version 2"},
        {{1, 2}, "has a layout message of version 1"},
        {{4, 3, 0}, "uses virtual storage"},
    };
    for (const auto& [message, reason] : unread) {
        EXPECT_EQ(std::get<UnreadableLayout>(parse_layout(message).value()).reason, reason);
    }
}

TEST(DatasetHeader, FilterPipelines) {
    using Filters = std::vector<FilterSpec>;
    ByteBuilder v1;  // shuffle and deflate without client values, each with a name
    // The version 1 header is the version, a filter count of 2, and six reserved bytes.
    v1.u8(1).u8(2).zeros(6);
    // Filter 2 carries an 8-byte name, "shuffle" plus its NUL, and no client values. The
    // expectation shows such filters default to shuffle 4 and deflate 6.
    v1.u16(2).u16(8).u16(0).u16(0).text("shuffle").u8(0);
    v1.u16(1).u16(0).u16(1).u16(0);
    auto p = parse_filter_pipeline(v1.bytes()).value();
    EXPECT_EQ(p.filters, (Filters{{FilterKind::Shuffle, 4}, {FilterKind::Deflate, 6}}));
    EXPECT_FALSE(p.unsupported_filter);

    ByteBuilder odd;  // version 1, one client value then padding, then deflate 4
    odd.u8(1).u8(2).zeros(6);
    // One 4-byte client value is followed by 4 more bytes, so the values end on an 8-byte
    // boundary. The value 8 becomes shuffle's element size.
    odd.u16(2).u16(0).u16(0).u16(1).u32(8).u32(0);
    odd.u16(1).u16(0).u16(0).u16(1).u32(4).u32(0);
    EXPECT_EQ(parse_filter_pipeline(odd.bytes()).value().filters,
              (Filters{{FilterKind::Shuffle, 8}, {FilterKind::Deflate, 4}}));

    ByteBuilder v2;  // Fletcher-32, a named registered filter, deflate level 4
    v2.u8(2).u8(3);
    v2.u16(3).u16(0).u16(0);
    // Filter 32000 carries a name length of 3 and its name; the filters before and after it have
    // no name field in this version.
    v2.u16(32000).u16(3).u16(1).u16(2).text("lzf").u32(4).u32(9);
    v2.u16(1).u16(1).u16(1).u32(4);
    p = parse_filter_pipeline(v2.bytes()).value();
    EXPECT_EQ(p.filters, (Filters{{FilterKind::Fletcher32, 0}, {FilterKind::Deflate, 4}}));
    // The filter that cannot be applied is recorded by id, while the ones around it are still
    // listed.
    EXPECT_EQ(p.unsupported_filter, std::optional<std::uint16_t>(32000));

    ByteBuilder fletcher_only;
    fletcher_only.u8(2).u8(1).u16(3).u16(0).u16(0);
    p = parse_filter_pipeline(fletcher_only.bytes()).value();
    EXPECT_EQ(p.filters, (Filters{{FilterKind::Fletcher32, 0}}));
    EXPECT_FALSE(p.unsupported_filter);

    // A description cut inside its values keeps what fits; one cut in its fixed fields, or
    // missing, is an error rather than a filter silently dropped.
    ByteBuilder values_cut;
    // Deflate claims two 4-byte values, but only 2 bytes follow. No value fits, so the level stays
    // at 6.
    values_cut.u8(2).u8(1).u16(1).u16(0).u16(2).u16(5);
    EXPECT_EQ(parse_filter_pipeline(values_cut.bytes()).value().filters,
              (Filters{{FilterKind::Deflate, 6}}));
    // These stop inside a filter's fixed fields, or declare more filters than are present.
    for (const Bytes& cut : {Bytes{2, 1, 1}, Bytes{2, 1, 1, 0, 0, 0}, Bytes{2, 2, 2, 0, 0, 0, 0, 0},
                             Bytes{1, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}}) {
        EXPECT_EQ(parse_filter_pipeline(cut).error().display(),
                  "NetCDF error: Filter pipeline message too short");
    }
    // A version byte alone gives an empty pipeline, not an error.
    EXPECT_TRUE(parse_filter_pipeline(Bytes{2}).value().filters.empty());
}

TEST(DatasetData, Unshuffle) {
    // Two whole 4-byte elements as byte planes, and two trailing bytes left in place.
    const Bytes shuffled = {0, 4, 1, 5, 2, 6, 3, 7, 8, 9};
    // Byte plane 0 is {0, 4}, the first bytes of both elements, and plane 1 is {1, 5}.
    EXPECT_EQ(unshuffle(shuffled, 4), (Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(unshuffle(shuffled, 1), shuffled);
    // A damaged file's element size beyond the chunk: nothing to reorder, and no pass per byte.
    EXPECT_EQ(unshuffle(shuffled, 0xff000004), shuffled);
    const Bytes pairs = {0, 2, 4, 1, 3, 5, 9};  // an element size without its own loop
    // Seven bytes are three 2-byte elements split into planes {0,2,4} and {1,3,5}, with the 9 kept
    // at the end.
    EXPECT_EQ(unshuffle(pairs, 2), (Bytes{0, 1, 2, 3, 4, 5, 9}));
    const Bytes eight = counting(17);
    Bytes planes(17);
    // Plane b holds byte b of element 0, then byte b of element 1. Byte 16 is left over.
    for (std::size_t b = 0; b < 8; ++b) {
        for (std::size_t i = 0; i < 2; ++i) planes[b * 2 + i] = eight[i * 8 + b];
    }
    planes[16] = eight[16];
    EXPECT_EQ(unshuffle(planes, 8), eight);
}

TEST(DatasetData, DecodeChunk) {
    const Bytes data = counting(64);
    Bytes shuffled = data;
    // Shuffles the 64 bytes as 16 four-byte elements, with plane b at offset b*16.
    for (std::size_t b = 0; b < 4; ++b) {
        for (std::size_t i = 0; i < 16; ++i) shuffled[b * 16 + i] = data[i * 4 + b];
    }
    // Filters are listed in the order they were applied when writing; decoding undoes them from
    // the last to the first.
    const std::vector<FilterSpec> both = {{FilterKind::Shuffle, 4}, {FilterKind::Deflate, 4}};
    EXPECT_EQ(decode_chunk(zlib(shuffled), both, 64).value(), data);

    // The Fletcher-32 checksum is removed where it was appended: after shuffling it ends the
    // stored bytes, before shuffling it was shuffled with the data as one more element.
    const FilterSpec fletcher{FilterKind::Fletcher32, 0};
    // The same four bytes stand in for the sum in every arrangement below, over different data. So
    // these cases check where the sum is removed, not its value.
    Bytes checked = shuffled;
    checked.insert(checked.end(), {0xA1, 0xB2, 0xC3, 0xD4});
    EXPECT_EQ(decode_chunk(checked, std::vector{both[0], fletcher}, 64).value(), data);
    EXPECT_EQ(decode_chunk(zlib(checked), std::vector{both[0], fletcher, both[1]}, 64).value(),
              data);
    Bytes stream_then_sum = zlib(shuffled);
    stream_then_sum.insert(stream_then_sum.end(), {0xA1, 0xB2, 0xC3, 0xD4});
    EXPECT_EQ(decode_chunk(stream_then_sum, std::vector{both[0], both[1], fletcher}, 64).value(),
              data);
    // With the sum appended first there are 68 bytes, or 17 four-byte elements, so the shuffle
    // spreads the sum across all four planes.
    Bytes with_sum = data;
    with_sum.insert(with_sum.end(), {0xA1, 0xB2, 0xC3, 0xD4});
    Bytes sum_shuffled = with_sum;
    for (std::size_t b = 0; b < 4; ++b) {
        for (std::size_t i = 0; i < 17; ++i) sum_shuffled[b * 17 + i] = with_sum[i * 4 + b];
    }
    EXPECT_EQ(decode_chunk(zlib(sum_shuffled), std::vector{fletcher, both[0], both[1]}, 64).value(),
              data);

    const std::vector<FilterSpec> deflate = {{FilterKind::Deflate, 6}};
    // A stream may yield more or less than the chunk holds; what it yields is kept.
    EXPECT_EQ(decode_chunk(zlib(counting(80)), deflate, 64).value(), counting(80));
    EXPECT_EQ(decode_chunk(zlib(counting(10)), deflate, 64).value(), counting(10));
    // Bytes after a complete stream are ignored.
    Bytes trailing = zlib(data);
    trailing.insert(trailing.end(), {1, 2, 3});
    EXPECT_EQ(decode_chunk(trailing, deflate, 64).value(), data);

    Bytes bad_check = zlib(data);
    // Flips a bit of the stream's final byte, part of its Adler-32 trailer.
    bad_check.back() ^= 1;
    const Bytes whole = zlib(data);
    // Dropping 6 bytes loses the 4-byte trailer and two bytes of compressed data.
    const Bytes cut(whole.begin(), whole.end() - 6);
    // A bad checksum, a cut stream, no bytes, a header alone, and bytes that are not deflate all
    // give the same message.
    for (const Bytes& stream : {bad_check, cut, Bytes{}, Bytes{0x78, 0x9c}, counting(40)}) {
        EXPECT_EQ(decode_chunk(stream, deflate, 64).error().display(),
                  "NetCDF error: corrupt deflate stream");
    }
    // Growth stops at twice the expected size plus 4096 bytes.
    EXPECT_EQ(decode_chunk(zlib(Bytes(4096 + 129, 0)), deflate, 64).error().display(),
              "NetCDF error: deflate stream inflates to more than 4224 bytes");
    // For 64 expected bytes the limit is 2 * 64 + 4096 = 4224. So 4225 zeros fail by one byte, and
    // 4224 decode in full.
    EXPECT_EQ(decode_chunk(zlib(Bytes(4096 + 128, 0)), deflate, 64).value().size(), 4224u);
}

TEST(DatasetData, InflateStartsSmallForATinyStream) {
    // A chunk that claims a huge expected size: the output grows only as the stream needs.
    const Bytes stream = zlib(Bytes(100, 3));
    auto got = decode_chunk(stream, std::vector<FilterSpec>{{FilterKind::Deflate, 6}},
                            std::size_t{1} << 40);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got.value(), Bytes(100, 3));
    // The cap depends only on the stream's length, at most 1024 plus 1032 bytes per compressed
    // byte, far below the claimed 2^40.
    EXPECT_LE(max_inflated_size(stream.size()), 1024u + 1032u * stream.size());
}

TEST(DatasetData, ElementsToF64) {
    // Read little-endian, FF FF FF FF is -1 and 01 00 00 80 is 0x80000001, that is -2147483647.
    EXPECT_EQ(elements_to_f64(Bytes{0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0x80}, Dtype::I32),
              (std::vector<double>{-1.0, -2147483647.0}));
    EXPECT_EQ(elements_to_f64(Bytes{0xFF, 0, 7}, Dtype::U8), (std::vector<double>{255, 0, 7}));
    const float tenth = 0.1f;
    // Seven bytes hold one whole float32; the three trailing bytes give no element.
    Bytes f(7);
    std::memcpy(f.data(), &tenth, 4);
    EXPECT_EQ(elements_to_f64(f, Dtype::F32), std::vector<double>{static_cast<double>(tenth)});
    const double d = -1.0e-300;
    Bytes g(8);
    std::memcpy(g.data(), &d, 8);
    // Compared bit for bit, so the value and its sign must pass through the conversion unchanged.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(elements_to_f64(g, Dtype::F64).at(0)),
              std::bit_cast<std::uint64_t>(d));
}

// A chunk B-tree node of one-dimensional keys (key_rank 2) with (child, first offset) entries.
void tree_node(ByteBuilder& b, std::size_t at, std::uint8_t level,
               const std::vector<std::pair<std::uint64_t, std::uint64_t>>& entries,
               std::uint8_t type = 1) {
    b.to(at);
    // The signature, node type, level and entry count, then two sibling addresses left undefined.
    b.text("TREE").u8(type).u8(level).u16(entries.size());
    b.u64(UNDEFINED_ADDRESS).u64(UNDEFINED_ADDRESS);
    // Each key is a chunk size of 16, a filter mask of 0 and key_rank offsets (the chunk's first
    // offset and a 0). The child address follows the key.
    for (const auto& [child, offset] : entries) b.u32(16).u32(0).u64(offset).u64(0).u64(child);
    // The closing key after the last child, since a node of n children has n + 1 keys.
    b.u32(0).u32(0).u64(0).u64(0);
}

Result<std::vector<ChunkRecord>> walk(const ByteBuilder& b, std::uint64_t root) {
    // The bytes go to a scratch file, so the walk reads through RandomAccessFile as it does for
    // real files.
    test::ScratchFile file(b.bytes());
    auto opened = RandomAccessFile::open(file.path());
    std::vector<ChunkRecord> out;
    TAVREL_CHECK(collect_chunks(opened.value(), root, 2, out));
    return out;
}

TEST(DatasetData, ChunkTreeWalk) {
    ByteBuilder two_levels;
    // The root lists the leaf at 400 before the leaf at 200. Records follow key order, not address
    // order: 0x4000, the unwritten chunk, then 0x5000.
    tree_node(two_levels, 0, 1, {{400, 0}, {200, 8}});
    tree_node(two_levels, 200, 0, {{0x5000, 8}});
    tree_node(two_levels, 400, 0, {{0x4000, 0}, {UNDEFINED_ADDRESS, 4}});
    auto records = walk(two_levels, 0).value();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].address, 0x4000u);
    // A chunk never written keeps its undefined address instead of being dropped.
    EXPECT_EQ(records[1].address, UNDEFINED_ADDRESS);
    EXPECT_EQ(records[2].offsets, (std::vector<std::uint64_t>{8, 0}));
    EXPECT_EQ(records[2].stored_size, 16u);

    ByteBuilder loop;  // the second child is the root again
    // Child 0 points back at the root, which the walk reports as an overlap.
    tree_node(loop, 0, 1, {{200, 0}, {0, 8}});
    tree_node(loop, 200, 0, {{0x4000, 0}});
    EXPECT_EQ(walk(loop, 0).error().display(),
              "NetCDF error: chunk B-tree node at 0x0 overlaps another node");

    ByteBuilder deep;  // a chain of inner nodes, each a separate node
    // Node i sits at i*100 and points to the next one. The error names the node at 6500, 0x1964,
    // which is node 65 of the chain.
    for (std::size_t i = 0; i < 70; ++i) tree_node(deep, i * 100, 1, {{(i + 1) * 100, 0}});
    EXPECT_EQ(walk(deep, 0).error().display(),
              "NetCDF error: chunk B-tree at 0x1964 is deeper than 64 levels");

    ByteBuilder wrong;
    // A signature one letter off; the error lists the four bytes read.
    wrong.text("TRFE").zeros(60);
    EXPECT_EQ(walk(wrong, 0).error().display(),
              "NetCDF error: Expected TREE at 0x0, got [84, 82, 70, 69]");
    ByteBuilder groups;
    // Node type 0 where 1 is required.
    tree_node(groups, 0, 0, {}, 0);
    EXPECT_EQ(walk(groups, 0).error().display(),
              "NetCDF error: Expected B-tree v1 node_type=1 (raw data chunks), got 0");
    ByteBuilder past_end;  // more entries than the file holds
    tree_node(past_end, 0, 0, {{0x4000, 0}});
    // Offset 6 is the entry count after the 4-byte signature, type and level. 500 entries run past
    // the file's end.
    past_end.patch(6, 500, 2);
    EXPECT_FALSE(walk(past_end, 0).ok());
}

}  // namespace
}  // namespace tavrel::hdf5
