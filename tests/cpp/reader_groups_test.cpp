// Opening files and indexing their root groups: superblocks, symbol-table groups, link
// messages and the object-header walk beneath them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "byte_builder.hpp"
#include "hdf5_reader/links.hpp"
#include "hdf5_reader/object_header.hpp"
#include "hdf5_reader/reader.hpp"
#include "hdf5_reader/symbol_table.hpp"
#include "support.hpp"

namespace tavrel::hdf5 {
namespace {

using test::ByteBuilder;

// What the writing library says the root group holds (see fx_groups.py).
struct Listing {
    std::map<std::string, std::uint64_t> links;
    std::map<std::string, std::pair<std::string, double>> attrs;  // kind, value
};

Listing read_listing(const std::string& name) {
    Listing out;
    std::ifstream links(test::fixture(name + ".links.txt"));
    for (std::string line; std::getline(links, line);) {
        const auto tab = line.find('\t');
        out.links[line.substr(0, tab)] = std::stoull(line.substr(tab + 1));
    }
    std::ifstream attrs(test::fixture(name + ".attrs.txt"));
    for (std::string line; std::getline(attrs, line);) {
        std::istringstream fields(line);
        std::string attr, kind, value;
        std::getline(fields, attr, '\t');
        std::getline(fields, kind, '\t');
        std::getline(fields, value, '\t');
        out.attrs[attr] = {kind, value.empty() ? 0.0 : std::strtod(value.c_str(), nullptr)};
    }
    EXPECT_FALSE(out.links.empty()) << name;
    return out;
}

void expect_matches_listing(const Hdf5Reader& reader, const Listing& expected,
                            const std::string& what) {
    const std::map<std::string, std::uint64_t> links(reader.root_links().begin(),
                                                     reader.root_links().end());
    EXPECT_EQ(links, expected.links) << what;
    EXPECT_EQ(reader.global_attrs().size(), expected.attrs.size()) << what;
    for (const auto& [name, kind_value] : expected.attrs) {
        const auto& [kind, value] = kind_value;
        auto got = reader.global_attr_f64(name);
        if (kind == "none") {
            ASSERT_FALSE(got.ok()) << what << " " << name;
            EXPECT_EQ(got.error().display(),
                      "unexpected attribute type: '" + name + "' is not numeric");
        } else {
            ASSERT_TRUE(got.ok()) << what << " " << name << ": " << got.error().display();
            EXPECT_EQ(got.value(), value) << what << " " << name;
            const AttrValue& stored = reader.global_attrs().at(name);
            EXPECT_EQ(stored.f64.has_value(), kind == "f64") << what << " " << name;
            EXPECT_EQ(stored.f32.has_value(), kind == "f32") << what << " " << name;
            EXPECT_EQ(stored.i32.has_value(), kind == "i32") << what << " " << name;
            EXPECT_EQ(stored.integer.has_value(), kind == "int") << what << " " << name;
        }
    }
}

TEST(RootGroup, EveryFormThatLibrariesWriteIsIndexed) {
    // Symbol table (superblock 0); compact links; dense links and attributes with a root direct
    // block; indirect heap blocks, nested ones and internal B-tree nodes; netCDF4's own layout.
    for (const char* name : {"groups_v0.h5", "groups_compact.h5", "groups_dense.h5",
                             "groups_dense_big.h5", "groups_netcdf4.nc"}) {
        auto reader = Hdf5Reader::open(test::fixture(name));
        ASSERT_TRUE(reader.ok()) << name << ": " << reader.error().display();
        expect_matches_listing(reader.value(), read_listing(name), name);
    }
}

TEST(RootGroup, SampleFileAttributesReadAsNetcdf4ReadsThem) {
    if (test::sample_file().empty()) GTEST_SKIP() << "sample file not present";
    auto reader = Hdf5Reader::open(test::sample_file());
    ASSERT_TRUE(reader.ok()) << reader.error().display();
    expect_matches_listing(reader.value(), read_listing("sample"), "sample");
    EXPECT_EQ(reader.value().global_attr_f64("DX").value(), 10000.0);
    EXPECT_EQ(reader.value().global_attr_f64("DY").value(), 10000.0);
    // Names are compared exactly.
    auto lower = reader.value().global_attr_f64("dx");
    ASSERT_FALSE(lower.ok());
    EXPECT_EQ(lower.error().display(), "global attribute not found: dx");
}

// ---- superblock ----

std::string open_error(const std::vector<std::uint8_t>& bytes) {
    test::ScratchFile f(bytes);
    auto reader = Hdf5Reader::open(f.path());
    return reader.ok() ? "opened" : reader.error().display();
}

TEST(Superblock, DamagedOrForeignFilesAreRefused) {
    const auto v0 = test::slurp(test::fixture("groups_v0.h5"));
    const auto v3 = test::slurp(test::fixture("groups_compact.h5"));
    auto patched = [](std::vector<std::uint8_t> b, std::size_t at, std::uint64_t v, std::size_t w) {
        test::patch_le(b, at, v, w);
        return b;
    };
    const std::vector<std::pair<std::vector<std::uint8_t>, std::string>> cases = {
        {{}, "NetCDF error: failed to fill whole buffer"},
        {{0x89, 'H', 'D', 'F', 0x0D}, "NetCDF error: failed to fill whole buffer"},
        {test::slurp(test::fixture("groups_userblock.h5")), "NetCDF error: Not an HDF5 file"},
        {patched(v0, 13, 4, 1), "NetCDF error: Unsupported offset_size=4 length_size=8"},
        {patched(v3, 10, 4, 1), "NetCDF error: Unsupported offset_size=8 length_size=4"},
        {patched(v3, 36, v3.size() + 100, 8), "NetCDF error: failed to fill whole buffer"},
        // A version-2 superblock whose root is not a version-2 header.
        {patched(v3, 36, 0, 8), "NetCDF error: Expected OHDR at 0x0"},
    };
    for (const auto& [bytes, message] : cases) EXPECT_EQ(open_error(bytes), message);
}

TEST(Superblock, FieldsThatChangeNothing) {
    const auto v0 = test::slurp(test::fixture("groups_v0.h5"));
    const auto v3 = test::slurp(test::fixture("groups_compact.h5"));
    const Listing l0 = read_listing("groups_v0.h5");
    const Listing l3 = read_listing("groups_compact.h5");
    struct Case {
        std::vector<std::uint8_t> bytes;
        const Listing* expected;
        const char* what;
    };
    std::vector<Case> cases;
    auto add = [&](const std::vector<std::uint8_t>& base, std::size_t at, std::uint64_t v,
                   std::size_t w, const Listing* l, const char* what) {
        cases.push_back({base, l, what});
        test::patch_le(cases.back().bytes, at, v, w);
    };
    add(v3, 8, 4, 1, &l3, "version 4 read with the version-2 layout");
    add(v0, 72, 0, 4, &l0, "cache type 0: addresses from the symbol table message");
    add(v0, 24, 4096, 8, &l0, "non-zero base address");
    for (const Case& c : cases) {
        test::ScratchFile f(c.bytes);
        auto reader = Hdf5Reader::open(f.path());
        ASSERT_TRUE(reader.ok()) << c.what << ": " << reader.error().display();
        expect_matches_listing(reader.value(), *c.expected, c.what);
    }
}

// ---- link messages ----

TEST(Links, LinkMessagesAreDecodedOrRefused) {
    using Link = std::optional<std::pair<std::string, std::uint64_t>>;
    const std::vector<std::uint8_t> addr = {0x10, 0x20, 0, 0, 0, 0, 0, 0};  // 0x2010
    auto msg = [&](std::vector<std::uint8_t> head, std::vector<std::uint8_t> tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const std::vector<std::pair<std::vector<std::uint8_t>, Link>> cases = {
        {msg({1, 0x00, 2, 'a', 'b'}, addr), Link{{"ab", 0x2010}}},
        // Hard link type byte, creation order, character set and a 2-byte name length.
        {msg({1, 0x1D, 0, 1, 2, 3, 4, 5, 6, 7, 8, 1, 3, 0, 'x', 'y', 'z'}, addr),
         Link{{"xyz", 0x2010}}},
        {msg({1, 0x11, 1, 2, 0, 'n', 'm'}, addr), Link{{"nm", 0x2010}}},
        // Invalid UTF-8 is replaced, not refused.
        {msg({1, 0x00, 2, 'a', 0xFF}, addr), Link{{"a\xEF\xBF\xBD", 0x2010}}},
        {msg({1, 0x08, 1, 1, 's'}, addr), std::nullopt},   // soft link
        {msg({1, 0x08, 64, 1, 'e'}, addr), std::nullopt},  // external link
        {{1, 0x00}, std::nullopt},
        {{1, 0x03, 5, 0}, std::nullopt},                              // name length field cut short
        {msg({1, 0x00, 20, 'a', 'b'}, addr), std::nullopt},           // name past the end
        {{1, 0x00, 2, 'a', 'b', 1, 2, 3, 4, 5, 6, 7}, std::nullopt},  // 7 address bytes
        {msg({1, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, addr), std::nullopt},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(parse_link_message(cases[i].first), cases[i].second) << i;
}

// A version-2 object header with a 2-byte chunk size (flags 0x01) and the given messages.
std::vector<std::uint8_t> v2_header(
    const std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>>& msgs,
    std::uint8_t extra_flags = 0) {
    ByteBuilder body;
    for (const auto& [type, data] : msgs) {
        body.u8(type).u16(data.size()).u8(0);
        if (extra_flags & 0x04) body.u16(0);
        body.raw(data);
    }
    ByteBuilder h;
    h.text("OHDR").u8(2).u8(0x01 | extra_flags);
    if (extra_flags & 0x20) h.zeros(16);
    if (extra_flags & 0x10) h.zeros(4);
    h.u16(body.size()).raw(body.bytes()).u32(0);
    return h.bytes();
}

std::vector<std::uint8_t> link(const std::string& name, std::uint64_t address) {
    ByteBuilder b;
    b.u8(1).u8(0).u8(name.size()).text(name).u64(address);
    return b.bytes();
}

TEST(Links, UndefinedHeapAddressLeavesTheCompactLinks) {
    // Link info: flags 0, heap undefined, name index at a place that holds nothing valid.
    ByteBuilder info;
    info.u8(0).u8(0).u64(UNDEFINED_ADDRESS).u64(4).u64(UNDEFINED_ADDRESS);
    const auto header = v2_header({{MSG_LINK_INFO, info.bytes()},
                                   {MSG_LINK, link("a", 0x100)},
                                   {MSG_LINK, link("b", 0x200)},
                                   {MSG_LINK, link("a", 0x300)}});
    test::ScratchFile f(header);
    auto file = RandomAccessFile::open(f.path()).value();
    auto links = read_root_links(file, 0);
    ASSERT_TRUE(links.ok()) << links.error().display();
    EXPECT_EQ(links.value(), (LinkMap{{"a", 0x300}, {"b", 0x200}}));  // the last one met wins

    auto not_v2 = read_root_links(file, 1);
    ASSERT_FALSE(not_v2.ok());
    EXPECT_EQ(not_v2.error().display(), "NetCDF error: Expected OHDR at 0x1");
}

// ---- object header walk ----

using Delivered = std::vector<std::pair<int, std::size_t>>;  // type, data size

Result<Delivered> walk(const std::vector<std::uint8_t>& bytes, std::uint64_t address) {
    test::ScratchFile f(bytes);
    auto file = RandomAccessFile::open(f.path()).value();
    Delivered out;
    auto r = walk_object_header(
        file, address, [&](std::uint8_t type, std::span<const std::uint8_t> d) -> Result<void> {
            out.push_back({type, d.size()});
            return {};
        });
    if (!r.ok()) return r.error();
    return out;
}

// A version-1 header at 0 whose messages are `body`; header size as given.
ByteBuilder v1_header(const ByteBuilder& body, std::uint32_t size) {
    ByteBuilder h;
    h.u8(1).u8(0).u16(0).u32(1).u32(size).u32(0).raw(body.bytes());
    return h;
}

void v1_msg(ByteBuilder& b, std::uint16_t type, std::vector<std::uint8_t> data) {
    b.u16(type).u16(data.size()).u8(0).zeros(3).raw(data);
}

std::vector<std::uint8_t> continuation(std::uint64_t address, std::uint64_t length) {
    ByteBuilder b;
    b.u64(address).u64(length);
    return b.bytes();
}

TEST(ObjectHeader, Version1WalkOrderAndQuietEnds) {
    // Messages 0x0C, continuation to [200, 232), 0x03; the block holds 0x0B then a message
    // that crosses its end.
    ByteBuilder body;
    v1_msg(body, 0x0C, {1, 2, 3, 4, 5, 6, 7, 8});
    v1_msg(body, 0x0010, continuation(200, 32));
    v1_msg(body, 0x0000, {});                        // size 0: skipped
    v1_msg(body, 0x0103, {9, 9, 9, 9, 9, 9, 9, 9});  // only the low byte of the type counts
    ByteBuilder file = v1_header(body, body.size());
    file.to(200);
    v1_msg(file, 0x0B, {});  // size 0, skipped
    v1_msg(file, 0x0B, {7, 7, 7, 7, 7, 7, 7, 7});
    v1_msg(file, 0x01, {1, 2, 3, 4, 5, 6, 7, 8});  // crosses the end of the block at 224
    auto got = walk(file.bytes(), 0);
    ASSERT_TRUE(got.ok()) << got.error().display();
    EXPECT_EQ(got.value(), (Delivered{{0x0C, 8}, {0x0B, 8}, {0x03, 8}}));

    auto tiny = walk(v1_header(body, 7).bytes(), 0);  // size under 8: no message
    ASSERT_TRUE(tiny.ok());
    EXPECT_TRUE(tiny.value().empty());
}

TEST(ObjectHeader, Version2WalkOrderAndQuietEnds) {
    // OCHK block at 300 holding one message; a continuation to a block without "OCHK" is ignored.
    ByteBuilder ochk;
    ochk.text("OCHK").u8(0x0C).u16(2).u8(0).u8(1).u8(2).u32(0);
    auto header = v2_header({{0x01, {1}},
                             {MSG_CONTINUATION, continuation(300, ochk.size())},
                             {MSG_CONTINUATION, continuation(0, 20)},  // "OHDR", not "OCHK"
                             {0x03, {}},                               // delivered, empty
                             {0x00, {}},  // a null message of no bytes: more follow
                             {0x08, {1, 2}},
                             {0x00, {}},  // two in a row: zero-filled space, the end
                             {0x00, {}},
                             {0x0C, {3}}});
    ByteBuilder file;
    file.raw(header).to(300).raw(ochk.bytes());
    auto got = walk(file.bytes(), 0);
    ASSERT_TRUE(got.ok()) << got.error().display();
    EXPECT_EQ(got.value(), (Delivered{{0x01, 1}, {0x0C, 2}, {0x03, 0}, {0x00, 0}, {0x08, 2}}));

    // Chunk size after the times (flags 0x20) and the attribute counts (0x10), creation order.
    for (std::uint8_t flags : {0x20, 0x10, 0x34}) {
        auto h = walk(v2_header({{0x01, {1, 2, 3}}, {0x03, {4}}}, flags), 0);
        ASSERT_TRUE(h.ok()) << int(flags) << ": " << h.error().display();
        EXPECT_EQ(h.value(), (Delivered{{0x01, 3}, {0x03, 1}})) << int(flags);
    }
}

TEST(ObjectHeader, BlockLengthsBeyondMemoryAreNotReadWhole) {
    // A version-2 header (8-byte chunk size) whose chunk claims the whole of a sparse file of
    // 1 TiB: its message and the gap after it are found without claiming the memory.
    constexpr std::uint64_t kSize = std::uint64_t{1} << 40;
    ByteBuilder b;
    b.text("OHDR").u8(2).u8(0x03).u64(kSize - 18).u8(0x01).u16(3).u8(0).u8(1).u8(2).u8(3);
    test::ScratchFile f(b.bytes());
    std::filesystem::resize_file(f.path(), kSize);
    auto file = RandomAccessFile::open(f.path()).value();
    Delivered got;
    auto r = walk_object_header(
        file, 0, [&](std::uint8_t type, std::span<const std::uint8_t> d) -> Result<void> {
            got.push_back({type, d.size()});
            return {};
        });
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(got, (Delivered{{0x01, 3}}));
}

TEST(ObjectHeader, LongContinuationChainsAreWalkedInOrder) {
    // Each block holds a message and the continuation to the next block; the first block ends
    // with one more message, delivered after the whole chain. Deep enough to exhaust a thread's
    // stack if each block cost a frame.
    constexpr std::size_t kBlocks = 20000;
    constexpr std::size_t kFirst = 1000;
    Delivered want(kBlocks + 1, {0x0C, 8});
    want.push_back({0x03, 8});

    ByteBuilder body;
    v1_msg(body, 0x0C, {1, 2, 3, 4, 5, 6, 7, 8});
    v1_msg(body, MSG_CONTINUATION, continuation(kFirst, 40));
    v1_msg(body, 0x03, {4, 0, 0, 0, 0, 0, 0, 0});
    ByteBuilder v1 = v1_header(body, body.size());
    for (std::size_t i = 0; i < kBlocks; ++i) {
        v1.to(kFirst + 40 * i);
        v1_msg(v1, 0x0C, {1, 2, 3, 4, 5, 6, 7, 8});
        if (i + 1 < kBlocks) v1_msg(v1, MSG_CONTINUATION, continuation(kFirst + 40 * (i + 1), 40));
    }
    v1.to(kFirst + 40 * kBlocks);
    auto got1 = walk(v1.bytes(), 0);
    ASSERT_TRUE(got1.ok()) << got1.error().display();
    EXPECT_EQ(got1.value(), want);

    // Version 2: OCHK blocks of signature, message (4 + 8), continuation (4 + 16) and checksum.
    ByteBuilder v2;
    v2.raw(v2_header({{0x0C, {1, 2, 3, 4, 5, 6, 7, 8}},
                      {MSG_CONTINUATION, continuation(kFirst, 40)},
                      {0x03, {4, 0, 0, 0, 0, 0, 0, 0}}}));
    for (std::size_t i = 0; i < kBlocks; ++i) {
        v2.to(kFirst + 40 * i).text("OCHK").u8(0x0C).u16(8).u8(0).u64(0);
        const std::uint64_t next = i + 1 < kBlocks ? kFirst + 40 * (i + 1) : UNDEFINED_ADDRESS;
        v2.u8(MSG_CONTINUATION).u16(16).u8(0).raw(continuation(next, 40)).u32(0);
    }
    auto got2 = walk(v2.bytes(), 0);
    ASSERT_TRUE(got2.ok()) << got2.error().display();
    EXPECT_EQ(got2.value(), want);
}

TEST(ObjectHeader, UnknownVersionsAndCyclesAreErrors) {
    ByteBuilder bad_version;
    bad_version.zeros(16).text("OHDR").u8(3).zeros(16);
    ByteBuilder letter_o;
    letter_o.text("OXDR").zeros(16);
    ByteBuilder seven;
    seven.u8(7).zeros(16);

    // Version 1: a continuation back to the header's own messages.
    ByteBuilder loop1_body;
    v1_msg(loop1_body, MSG_CONTINUATION, continuation(16, 24));
    const auto loop1 = v1_header(loop1_body, loop1_body.size()).bytes();
    // Version 2: an OCHK block whose continuation names itself.
    ByteBuilder loop2;
    loop2.raw(v2_header({{MSG_CONTINUATION, continuation(100, 30)}})).to(100);
    loop2.text("OCHK")
        .u8(MSG_CONTINUATION)
        .u16(16)
        .u8(0)
        .raw(continuation(100, 30))
        .u32(0)
        .zeros(2);
    // Version 1: two continuations whose blocks share bytes (walked again and again, a file of
    // many such would take time without end).
    ByteBuilder overlap_body;
    v1_msg(overlap_body, MSG_CONTINUATION, continuation(100, 40));
    v1_msg(overlap_body, MSG_CONTINUATION, continuation(116, 24));
    ByteBuilder overlap = v1_header(overlap_body, overlap_body.size());
    overlap.to(100);
    v1_msg(overlap, 0x0C, {1, 2, 3, 4, 5, 6, 7, 8});
    v1_msg(overlap, 0x0C, {1, 2, 3, 4, 5, 6, 7, 8});
    overlap.zeros(8);

    const std::vector<std::tuple<std::vector<std::uint8_t>, std::uint64_t, std::string>> cases = {
        {bad_version.bytes(), 16, "NetCDF error: OHDR signature found but unexpected version 3"},
        {letter_o.bytes(), 0, "NetCDF error: Unsupported object header version 79 at 0x0"},
        {seven.bytes(), 0, "NetCDF error: Unsupported object header version 7 at 0x0"},
        {loop1, 0,
         "NetCDF error: object header continuation at 0x10 overlaps another block of the header"},
        {loop2.bytes(), 0,
         "NetCDF error: object header continuation at 0x64 overlaps another block of the header"},
        {overlap.bytes(), 0,
         "NetCDF error: object header continuation at 0x74 overlaps another block of the header"},
    };
    for (const auto& [bytes, address, message] : cases) {
        auto got = walk(bytes, address);
        ASSERT_FALSE(got.ok()) << message;
        EXPECT_EQ(got.error().display(), message);
    }
}

// ---- symbol-table groups ----

// Local heap at 0 (data at 32), group B-tree node at 128, symbol node at 512.
struct SymbolGroup {
    ByteBuilder b;
    SymbolGroup(const std::string& heap_data, std::uint64_t heap_size) {
        b.text("HEAP").u8(0).zeros(3).u64(heap_size).u64(UNDEFINED_ADDRESS).u64(32).text(heap_data);
    }
    void tree(std::uint64_t at, std::uint8_t level, const std::vector<std::uint64_t>& children) {
        b.to(at)
            .text("TREE")
            .u8(0)
            .u8(level)
            .u16(children.size())
            .u64(UNDEFINED_ADDRESS)
            .u64(UNDEFINED_ADDRESS);
        for (std::uint64_t c : children) b.u64(0).u64(c);
        b.u64(0);
    }
    void snod(std::uint64_t at,
              const std::vector<std::pair<std::uint64_t, std::uint64_t>>& entries) {
        b.to(at).text("SNOD").u8(1).u8(0).u16(entries.size());
        for (auto [name, header] : entries) b.u64(name).u64(header).zeros(24);
    }
    Result<LinkMap> read(std::uint64_t tree_at = 128) const {
        test::ScratchFile f(b.bytes());
        auto file = RandomAccessFile::open(f.path()).value();
        return read_symbol_table_group(file, tree_at, 0);
    }
};

TEST(SymbolTable, EntriesNamesAndDuplicates) {
    // Names: "a" at 0, "b" at 2, "a" again at 4, "tail" at 6 running to the end of the data.
    SymbolGroup g(std::string("a\0b\0a\0tail", 10), 10);
    g.tree(128, 1, {256, UNDEFINED_ADDRESS});
    g.tree(256, 0, {512, 800});
    g.snod(512, {{0, 0x10}, {2, 0x20}, {99, 0x30}, {1, 0x40}, {6, UNDEFINED_ADDRESS}});
    g.snod(800, {{4, 0x50}, {6, 0x60}});
    auto links = g.read();
    ASSERT_TRUE(links.ok()) << links.error().display();
    // Offset 99 is outside the heap, offset 1 an empty name; the later "a" wins.
    EXPECT_EQ(links.value(), (LinkMap{{"a", 0x50}, {"b", 0x20}, {"tail", 0x60}}));

    SymbolGroup empty_heap("", 0);
    empty_heap.tree(128, 0, {512});
    empty_heap.snod(512, {{0, 0x10}});
    auto none = empty_heap.read();
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none.value().empty());
}

TEST(SymbolTable, DamagedTreesAreErrors) {
    SymbolGroup cycle("a", 2);
    cycle.tree(128, 1, {256});
    cycle.tree(256, 1, {128});
    SymbolGroup twice("a", 2);  // one symbol node reached from two children
    twice.tree(128, 0, {512, 512});
    twice.snod(512, {{0, 0x10}});
    SymbolGroup wrong_type("a", 2);
    wrong_type.tree(128, 0, {512});
    wrong_type.b.patch(132, 1, 1);
    SymbolGroup no_snod("a", 2);
    no_snod.tree(128, 0, {512});
    no_snod.b.to(520);
    SymbolGroup deep("a", 2);  // a chain of 70 levels
    for (std::uint64_t i = 0; i < 70; ++i) deep.tree(128 + 64 * i, 1, {128 + 64 * (i + 1)});

    const std::vector<std::pair<const SymbolGroup*, std::string>> cases = {
        {&cycle,
         "NetCDF error: group B-tree node at 0x80 is reached twice or overlaps another node"},
        {&twice, "NetCDF error: symbol node at 0x200 is reached twice or overlaps another node"},
        {&wrong_type, "NetCDF error: Expected B-tree v1 node_type=0 (group), got 1"},
        {&no_snod, "NetCDF error: Expected SNOD at 0x200, got [0, 0, 0, 0]"},
        {&deep, "NetCDF error: group B-tree deeper than 64 levels at 0x10c0"},
    };
    for (const auto& [group, message] : cases) {
        auto got = group->read();
        ASSERT_FALSE(got.ok()) << message;
        EXPECT_EQ(got.error().display(), message);
    }
    auto no_tree = cycle.read(0);
    ASSERT_FALSE(no_tree.ok());
    EXPECT_EQ(no_tree.error().display(),
              "NetCDF error: Expected TREE at 0x0, got [72, 69, 65, 80]");
}

}  // namespace
}  // namespace tavrel::hdf5
