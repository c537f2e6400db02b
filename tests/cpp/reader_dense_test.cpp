// Fractal heaps and version-2 B-trees built by hand: the layouts, limits and damage that the
// files of real libraries (checked in reader_groups_test.cpp) do not show.
#include <gtest/gtest.h>

#include <cstring>

#include "byte_builder.hpp"
#include "hdf5_reader/attributes.hpp"
#include "hdf5_reader/fractal_heap.hpp"
#include "hdf5_reader/links.hpp"
#include "hdf5_reader/object_header.hpp"
#include "support.hpp"

namespace tavrel::hdf5 {
namespace {

// Hand-made bytes are plain vectors; the reader's own buffers use another allocator.
using Bytes = std::vector<std::uint8_t>;

using test::ByteBuilder;

struct HeapParams {
    std::uint16_t id_length = 8;
    std::uint16_t width = 4;
    std::uint64_t start = 512;
    std::uint64_t max_direct = 65536;
    std::uint16_t max_heap_bits = 40;
    std::uint64_t root = UNDEFINED_ADDRESS;
    std::uint16_t rows = 0;
};

void frhp(ByteBuilder& b, std::size_t at, const HeapParams& p) {
    b.to(at).text("FRHP").u8(0).u16(p.id_length).u16(0).u8(0).u32(4096);
    b.to(at + 110).u16(p.width).u64(p.start).u64(p.max_direct).u16(p.max_heap_bits).u16(p.rows);
    b.u64(p.root).u16(p.rows);
}

// A managed heap ID of 40-bit offset and 16-bit length (heap ID length 8).
Bytes heap_id(std::uint64_t offset, std::uint64_t length, std::uint8_t type = 0) {
    ByteBuilder b;
    b.u8(type << 4).le(offset, 5).le(length, 2);
    return b.bytes();
}

struct Image {
    ByteBuilder b;
    Result<Bytes> resolve(std::size_t heap_at, const Bytes& id) const {
        test::ScratchFile f(b.bytes());
        auto file = RandomAccessFile::open(f.path()).value();
        TAVREL_TRY(FractalHeapHeader heap, read_fractal_heap_header(file, heap_at));
        TAVREL_TRY(hdf5::Bytes object, resolve_heap_id(file, heap, id));
        return Bytes(object.begin(), object.end());
    }
    Result<std::vector<Bytes>> ids(std::size_t tree_at) const {
        test::ScratchFile f(b.bytes());
        auto file = RandomAccessFile::open(f.path()).value();
        TAVREL_TRY(std::vector<hdf5::Bytes> found, read_btree_v2_header(file, tree_at));
        std::vector<Bytes> plain;
        for (const auto& id : found) plain.emplace_back(id.begin(), id.end());
        return plain;
    }
};

Result<FractalHeapHeader> header_of(const HeapParams& p) {
    ByteBuilder b;
    frhp(b, 0, p);
    test::ScratchFile f(b.bytes());
    auto file = RandomAccessFile::open(f.path()).value();
    return read_fractal_heap_header(file, 0);
}

TEST(FractalHeap, HeaderDerivedValues) {
    auto h = header_of({});
    ASSERT_TRUE(h.ok()) << h.error().display();
    EXPECT_EQ(h.value().row_block_sizes.size(), 40u);
    EXPECT_EQ(h.value().row_block_sizes[0], 512u);
    EXPECT_EQ(h.value().row_block_sizes[1], 512u);
    EXPECT_EQ(h.value().row_block_sizes[9], 131072u);
    EXPECT_EQ(h.value().max_direct_rows, 9u);
    EXPECT_EQ(h.value().length_bits, 16);

    // Row sizes stop where they would pass 64 bits; none exceeds the maximum direct size.
    auto wide =
        header_of({.start = 1ull << 40, .max_direct = UNDEFINED_ADDRESS, .max_heap_bits = 64});
    ASSERT_TRUE(wide.ok());
    EXPECT_EQ(wide.value().row_block_sizes.size(), 25u);
    EXPECT_EQ(wide.value().row_block_sizes.back(), 1ull << 63);
    EXPECT_EQ(wide.value().max_direct_rows, 25u);
    EXPECT_EQ(header_of({.start = 1024, .max_direct = 512}).value().max_direct_rows, 0u);

    for (std::uint16_t bits : {0, 65, 0xFFFF}) {
        auto bad = header_of({.max_heap_bits = bits});
        ASSERT_FALSE(bad.ok());
        EXPECT_EQ(bad.error().display(),
                  "NetCDF error: fractal heap at 0x0 has a maximum heap size of " +
                      std::to_string(bits) + " bits");
    }
    Image not_heap;
    not_heap.b.text("FRHX").zeros(200);
    EXPECT_EQ(not_heap.resolve(0, heap_id(0, 1)).error().display(),
              "NetCDF error: Expected FRHP at 0x0");
}

// Heap at 0; root indirect block at 200 with rows 0 and 1 (4 entries each, block offset 0);
// row 1 entry 1 (heap offsets 2560 to 3072) is the direct block at 1000.
Image indirect_heap() {
    Image img;
    frhp(img.b, 0, {.root = 200, .rows = 2});
    img.b.to(200).text("FHIB").u8(0).u64(0).le(0, 5);
    for (const std::uint64_t e :
         {UNDEFINED_ADDRESS, UNDEFINED_ADDRESS, UNDEFINED_ADDRESS, UNDEFINED_ADDRESS,
          UNDEFINED_ADDRESS, std::uint64_t{1000}, UNDEFINED_ADDRESS, std::uint64_t{3000}}) {
        img.b.u64(e);
    }
    img.b.to(1000).text("FHDB").to(1440).text("object at 3000").to(1512);
    img.b.to(3000).text("NOPE").to(3100);
    return img;
}

TEST(FractalHeap, IndirectBlockEntryCoversTheOffset) {
    const Image img = indirect_heap();
    auto got = img.resolve(0, heap_id(3000, 14));
    ASSERT_TRUE(got.ok()) << got.error().display();
    EXPECT_EQ(std::string(got.value().begin(), got.value().end()), "object at 3000");

    // Not resolvable: in an undefined entry; past every entry; a block without "FHDB";
    // huge and tiny IDs; empty ID; zero length.
    for (const Bytes& id :
         {heap_id(100, 4), heap_id(4096, 4), heap_id(3600, 4), heap_id(3000, 14, 1),
          heap_id(3000, 14, 2), Bytes{}, heap_id(3000, 0)}) {
        EXPECT_FALSE(img.resolve(0, id).ok());
    }
}

TEST(FractalHeap, RootDirectBlockAndOddHeaders) {
    Image img;
    frhp(img.b, 0, {.root = 300});
    img.b.to(300).text("FHDB").to(340).text("hello");
    img.b.to(400);
    frhp(img.b, 400, {.id_length = 5, .root = 300});  // no room for a length: nothing resolves
    auto got = img.resolve(0, heap_id(40, 5));
    ASSERT_TRUE(got.ok()) << got.error().display();
    EXPECT_EQ(std::string(got.value().begin(), got.value().end()), "hello");
    EXPECT_FALSE(img.resolve(400, heap_id(40, 5)).ok());
    // Heap IDs of 20 bytes: a length field of 112 bits, which must still fit in 64.
    frhp(img.b, 600, {.id_length = 20, .root = 300});
    Bytes long_id = heap_id(40, 5);
    long_id.resize(20, 0);
    EXPECT_EQ(img.resolve(600, long_id).value().size(), 5u);
    long_id.back() = 1;
    EXPECT_FALSE(img.resolve(600, long_id).ok());
    // An object longer than a direct block can be is refused, though the file holds its bytes.
    frhp(img.b, 800, {.max_direct = 512, .root = 300});
    img.b.to(2000).u8(0);
    EXPECT_TRUE(img.resolve(800, heap_id(40, 5)).ok());
    EXPECT_EQ(img.resolve(800, heap_id(40, 600)).error().display(),
              "NetCDF error: heap object outside its block at 0x12c");
}

// ---- version-2 B-tree ----

void bthd(ByteBuilder& b, std::size_t at, std::uint8_t type, std::uint32_t node_size,
          std::uint16_t record_size, std::uint16_t depth, std::uint64_t root,
          std::uint16_t root_records, std::uint64_t total) {
    b.to(at).text("BTHD").u8(0).u8(type).u32(node_size).u16(record_size).u16(depth).u8(100).u8(40);
    b.u64(root).u16(root_records).u64(total);
}

void leaf(ByteBuilder& b, std::size_t at, const std::vector<Bytes>& records) {
    b.to(at).text("BTLF").u8(0).u8(0);
    for (const Bytes& r : records) b.raw(r);
    b.u32(0);
}

std::vector<std::string> as_text(const std::vector<Bytes>& ids) {
    std::vector<std::string> out;
    for (const Bytes& id : ids) out.emplace_back(id.begin(), id.end());
    return out;
}

TEST(BTreeV2, RecordsInOrderAndChildCountWidths) {
    // One internal node of depth 1 with record "m" and leaves "a", "b" | "y", "z" (type 0: the
    // whole record is the ID). Node size 265 allows 255 records: 1-byte child counts;
    // 266 allows 256: 2-byte counts.
    for (std::uint32_t node_size : {265u, 266u}) {
        const std::size_t count_width = node_size == 265 ? 1 : 2;
        Image img;
        bthd(img.b, 0, 0, node_size, 1, 1, 100, 1, 5);
        img.b.to(100).text("BTIN").u8(0).u8(0).text("m");
        img.b.u64(200).le(2, count_width).u64(300).le(2, count_width).u32(0);
        leaf(img.b, 200, {{'a'}, {'b'}});
        leaf(img.b, 300, {{'y'}, {'z'}});
        auto ids = img.ids(0);
        ASSERT_TRUE(ids.ok()) << ids.error().display();
        EXPECT_EQ(as_text(ids.value()), (std::vector<std::string>{"m", "a", "b", "y", "z"}))
            << node_size;
    }
}

TEST(BTreeV2, RecordTypesAndEmptyTrees) {
    Image img;
    // Type 5: name hash, then the heap ID; an ID of zero bytes is not collected.
    bthd(img.b, 0, 5, 512, 7, 0, 100, 2, 2);
    leaf(img.b, 100, {{1, 2, 3, 4, 'i', 'd', '5'}, {1, 2, 3, 4, 0, 0, 0}});
    // Type 8: heap ID, then flags (1), creation order (4) and name hash (4).
    bthd(img.b, 200, 8, 512, 11, 0, 300, 1, 1);
    leaf(img.b, 300, {{'i', '8', 0, 1, 2, 3, 4, 5, 6, 7, 8}});
    bthd(img.b, 400, 8, 512, 11, 0, 300, 1, 0);                // no records
    bthd(img.b, 500, 8, 512, 11, 0, UNDEFINED_ADDRESS, 1, 1);  // no root
    bthd(img.b, 600, 8, 512, 0, 0, 300, 1, 0);                 // no records, nor their size
    EXPECT_EQ(as_text(img.ids(0).value()), (std::vector<std::string>{"id5"}));
    EXPECT_EQ(as_text(img.ids(200).value()), (std::vector<std::string>{"i8"}));
    EXPECT_TRUE(img.ids(400).value().empty());
    EXPECT_TRUE(img.ids(500).value().empty());
    EXPECT_TRUE(img.ids(600).value().empty());
}

TEST(BTreeV2, DamagedTreesAreErrors) {
    struct Case {
        Image img;
        std::string message;
    };
    std::vector<Case> cases(9);
    cases[0].img.b.text("BTHX").zeros(40);
    cases[0].message = "Expected BTHD at 0x0";
    bthd(cases[1].img.b, 0, 5, 512, 7, 0, 100, 1, 1);
    cases[1].img.b.to(100).text("BTIN").zeros(20);
    cases[1].message = "Expected BTLF at 0x64";
    bthd(cases[2].img.b, 0, 5, 512, 7, 1, 100, 1, 1);
    cases[2].img.b.to(100).text("BTLF").zeros(40);
    cases[2].message = "Expected BTIN at 0x64, got [66, 84, 76, 70]";
    bthd(cases[3].img.b, 0, 5, 512, 0, 1, 100, 1, 1);
    cases[3].message = "v2 B-tree at 0x0 has a record size of 0";
    // An internal node that is its own child.
    bthd(cases[4].img.b, 0, 0, 512, 1, 2, 100, 0, 5);
    cases[4].img.b.to(100).text("BTIN").u8(0).u8(0).u64(100).u8(0).u16(0).zeros(20);
    cases[4].message = "v2 B-tree node at 0x64 is reached twice or overlaps another node";
    bthd(cases[5].img.b, 0, 0, 512, 1, 1000, 100, 0, 5);
    cases[5].message = "v2 B-tree at 0x0 is deeper than 64 levels";
    bthd(cases[6].img.b, 0, 0, 512, 1, 0, 100, 1, 1ull << 40);
    cases[6].message = "v2 B-tree at 0x0 counts more records than the file can hold";
    // A leaf that holds more records than the header counts.
    bthd(cases[7].img.b, 0, 0, 512, 1, 0, 100, 3, 2);
    leaf(cases[7].img.b, 100, {{'a'}, {'b'}, {'c'}});
    cases[7].message = "v2 B-tree at 0x0 holds more records than its header counts";
    bthd(cases[8].img.b, 0, 0, 8, 1, 1, 100, 0, 5);
    cases[8].img.b.to(100).text("BTIN").zeros(20);
    cases[8].message = "v2 B-tree at 0x0 has a node size of 8";
    for (const Case& c : cases) {
        auto got = c.img.ids(0);
        ASSERT_FALSE(got.ok()) << c.message;
        EXPECT_EQ(got.error().display(), "NetCDF error: " + c.message);
    }
}

// ---- dense links and attributes of a whole root header ----

// A root header at 2000 with the compact message, and dense storage (heap at 0, root direct
// block at 300, name index at 1000) holding the dense messages.
std::vector<std::uint8_t> dense_root(std::uint8_t info_type, std::uint8_t record_type,
                                     const Bytes& compact, const std::vector<Bytes>& dense) {
    ByteBuilder b;
    frhp(b, 0, {.root = 300});
    b.to(300).text("FHDB");
    std::vector<Bytes> records;
    std::uint64_t at = 340;
    for (const Bytes& object : dense) {
        b.to(at).raw(object);
        Bytes id = heap_id(at - 300, object.size());
        Bytes record;
        if (record_type == 5) record = {9, 9, 9, 9};
        record.insert(record.end(), id.begin(), id.end());
        if (record_type == 8) record.resize(record.size() + 9, 0);
        records.push_back(record);
        at += object.size() + 8;
    }
    bthd(b, 1000, record_type, 512, records.front().size(), 0, 1100, records.size(),
         records.size());
    leaf(b, 1100, records);
    ByteBuilder info;  // flags 0: heap address at 2, name index at 10
    info.u8(0).u8(0).u64(0).u64(1000).u64(UNDEFINED_ADDRESS);
    ByteBuilder header;
    const std::vector<std::pair<std::uint8_t, Bytes>> msgs = {
        {info_type, info.bytes()},
        {info_type == MSG_LINK_INFO ? MSG_LINK : MSG_ATTRIBUTE, compact}};
    ByteBuilder body;
    for (const auto& [type, data] : msgs) body.u8(type).u16(data.size()).u8(0).raw(data);
    b.to(2000).text("OHDR").u8(2).u8(0x01).u16(body.size()).raw(body.bytes()).u32(0);
    return b.bytes();
}

Bytes link_msg(const std::string& name, std::uint64_t address) {
    ByteBuilder b;
    b.u8(1).u8(0).u8(name.size()).text(name).u64(address);
    return b.bytes();
}

Bytes f64_attr(const std::string& name, double value) {
    ByteBuilder b;
    const Bytes type = {0x11, 0x20, 0x3F, 0x00, 8, 0,  0,    0,    0, 0,
                        64,   0,    52,   11,   0, 52, 0xFF, 0x03, 0, 0};
    b.u8(3).u8(0).u16(name.size()).u16(type.size()).u16(8).u8(0).text(name).raw(type);
    b.u8(1).u8(0).zeros(6);
    std::uint64_t bits;
    std::memcpy(&bits, &value, 8);
    b.u64(bits);
    return b.bytes();
}

TEST(DenseStorage, DenseEntriesReplaceCompactOnes) {
    {
        test::ScratchFile f(dense_root(MSG_LINK_INFO, 5, link_msg("x", 1),
                                       {link_msg("x", 2), link_msg("y", 3), {0xFF}}));
        auto file = RandomAccessFile::open(f.path()).value();
        auto links = read_root_links(file, 2000);
        ASSERT_TRUE(links.ok()) << links.error().display();
        EXPECT_EQ(links.value(), (LinkMap{{"x", 2}, {"y", 3}}));
    }
    {
        test::ScratchFile f(dense_root(MSG_ATTRIBUTE_INFO, 8, f64_attr("A", 1.0),
                                       {f64_attr("A", 2.0), f64_attr("B", 3.0)}));
        auto file = RandomAccessFile::open(f.path()).value();
        auto attrs = read_v2_header_attributes(file, 2000);
        ASSERT_TRUE(attrs.ok()) << attrs.error().display();
        ASSERT_EQ(attrs.value().size(), 2u);
        EXPECT_EQ(attrs.value().at("A").f64, 2.0);
        EXPECT_EQ(attrs.value().at("B").f64, 3.0);
    }
}

TEST(DenseStorage, IdsNamingTheSameBytesOverAndOverAreRefused) {
    // 200 records whose IDs all name one 100-byte object: more object bytes than the file.
    ByteBuilder b;
    frhp(b, 0, {.root = 300});
    b.to(300).text("FHDB").to(400).text(std::string(100, 'x'));
    std::vector<Bytes> records(200, heap_id(100, 100));
    for (std::size_t i = 0; i < records.size(); ++i)
        records[i].push_back(static_cast<std::uint8_t>(i));
    bthd(b, 600, 0, 4096, 9, 0, 700, records.size(), records.size());
    leaf(b, 700, records);
    b.to(b.size() + 8);
    test::ScratchFile f(b.bytes());
    auto file = RandomAccessFile::open(f.path()).value();
    auto r = for_each_dense_object(file, 0, 600, [](std::span<const std::uint8_t>) {});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(),
              "NetCDF error: fractal heap at 0x0 names more object bytes than the file holds");
}

}  // namespace
}  // namespace tavrel::hdf5
