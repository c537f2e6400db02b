/*
 * Reads the dense storage of an object header. A version-2 B-tree is walked depth-first to collect
 * the heap IDs its records carry, and each ID is resolved to bytes in a fractal heap.
 * read_fractal_heap_header decodes the heap's fixed header once and tabulates the block size of
 * every row. resolve_heap_id then uses that table to descend from the root block, through indirect
 * blocks, to the direct block that holds the object. for_each_dense_object reads the header and
 * the tree first, then resolves the IDs in tree order. Every size and count taken from the file is
 * checked against the file size or the tabulated rows before it drives a read or an allocation.
 */
#include "hdf5_reader/fractal_heap.hpp"

#include <algorithm>
#include <bit>
#include <optional>

#include "hdf5_reader/ranges.hpp"

#include "text.hpp"

namespace tavrel::hdf5 {

namespace {

// Bytes read for a heap header; the last field taken from it is the two-byte row count at offset
// 140.
constexpr std::uint64_t kHeapHeaderSize = 142;
// Bytes read for a B-tree header; the last field taken from it is the eight-byte record total at
// offset 26.
constexpr std::uint64_t kBTreeHeaderSize = 34;
// Real name-index trees are a few levels deep; a deeper one is damaged or loops.
constexpr std::uint16_t kMaxBTreeDepth = 64;

// Builds the "<what> at 0x<address>" error used for a wrong signature or a bad position.
CoreError at_address(const std::string& what, std::uint64_t address) {
    return CoreError::NetCdf(what + " at 0x" + hex(address));
}

// "<what> at 0x<address> <problem>"
CoreError damaged(const char* what, std::uint64_t address, const std::string& problem) {
    return CoreError::NetCdf(std::string(what) + " at 0x" + hex(address) + " " + problem);
}

// Exponent of the highest set bit, so a power of two maps to its exponent: 8192 gives 14 - 1 = 13.
std::uint64_t floor_log2(std::uint64_t v) {
    return static_cast<std::uint64_t>(std::bit_width(v)) - 1;
}

// Bits [start, start + count) of a little-endian byte string, bits past its end being zero;
// nothing when a set bit lies beyond the 64 that a u64 holds.
std::optional<std::uint64_t> bit_field(std::span<const std::uint8_t> bytes, std::uint64_t start,
                                       std::uint64_t count) {
    // Bits past the end of bytes are never visited, so they count as zero. A set bit 64 or more
    // places after start returns nothing rather than being silently dropped. Example: bytes 0x34
    // 0x12 with start 0 and count 16 give 0x1234.
    std::uint64_t value = 0;
    const std::uint64_t end = std::min<std::uint64_t>(start + count, bytes.size() * 8ull);
    for (std::uint64_t bit = start; bit < end; ++bit) {
        if (((bytes[bit / 8] >> (bit % 8)) & 1) == 0) continue;
        const std::uint64_t pos = bit - start;
        if (pos >= 64) return std::nullopt;
        value |= std::uint64_t{1} << pos;
    }
    return value;
}

// Rows 0 and 1 both use the starting block size, and each later row doubles the one before. The
// table stops early once doubling would pass the 64-bit range. Example: a starting size of 512
// gives 512, 512, 1024, 2048, and so on. With a maximum direct block size of 1024, row 3 is the
// first above it, so max_direct_rows is 3. If no row exceeds the maximum, every tabulated row is
// direct.
void tabulate_rows(FractalHeapHeader& h) {
    for (std::uint16_t r = 0; r < h.max_heap_size; ++r) {
        std::uint64_t size = h.starting_block_size;
        if (r >= 2) {
            const std::uint64_t previous = h.row_block_sizes.back();
            if (previous > UNDEFINED_ADDRESS / 2) break;  // no such row fits in the offset space
            size = previous * 2;
        }
        h.row_block_sizes.push_back(size);
    }
    h.max_direct_rows = h.row_block_sizes.size();
    for (std::size_t r = 0; r < h.row_block_sizes.size(); ++r) {
        if (h.row_block_sizes[r] > h.max_direct_block_size) {
            h.max_direct_rows = r;
            break;
        }
    }
    // A heap ID holds one leading byte, then the offset in max_heap_size bits, then the length in
    // the rest. A 7-byte ID with 32-bit offsets leaves 56 - 32 - 8 = 16 length bits.
    h.length_bits = int{h.heap_id_length} * 8 - int{h.max_heap_size} - 8;
}

// ---- version-2 B-tree ----

struct TreeWalk {
    // State shared by the recursive walk: the header fields it needs, the records counted so far
    // against total_records, the byte ranges of nodes already read, and the heap IDs gathered in
    // visiting order.
    const RandomAccessFile& file;
    std::uint64_t header_address;
    std::uint8_t type;
    std::uint16_t record_size;
    std::uint32_t node_size;
    std::uint64_t total_records;
    std::uint64_t records_met = 0;
    DisjointRanges nodes;  // nodes of a tree never share bytes
    std::vector<Bytes> ids;
};

// The heap ID inside one record, by the tree's type.
std::span<const std::uint8_t> record_heap_id(std::uint8_t type, std::span<const std::uint8_t> rec) {
    // A record too short to drop the fixed bytes yields an empty span, which collect_records then
    // skips.
    auto drop_front = [&](std::size_t n) { return rec.size() > n ? rec.subspan(n) : rec.first(0); };
    auto drop_back = [&](std::size_t n) {
        return rec.size() > n ? rec.first(rec.size() - n) : rec.first(0);
    };
    // Types 5 and 6 carry the ID after 4 or 8 leading bytes, and types 8 and 9 before 9 or 5
    // trailing bytes; any other type is taken whole.
    switch (type) {
        case 5:
            return drop_front(4);
        case 6:
            return drop_front(8);
        case 8:
            return drop_back(9);
        case 9:
            return drop_back(5);
        default:
            return rec;
    }
}

// Records start right after the node's 6-byte prefix and lie record_size apart; IDs that are empty
// or all zero are not kept.
void collect_records(TreeWalk& walk, const ByteView& node, std::uint64_t n) {
    for (std::uint64_t k = 0; k < n; ++k) {
        const auto id =
            record_heap_id(walk.type, node.sub(6 + k * walk.record_size, walk.record_size));
        if (std::any_of(id.begin(), id.end(), [](std::uint8_t b) { return b != 0; })) {
            walk.ids.emplace_back(id.begin(), id.end());
        }
    }
}

// records_met never exceeds total_records, so the subtraction cannot wrap. The check runs before
// the node is read, so an oversized count claims no memory.
Result<void> count_records(TreeWalk& walk, std::uint64_t n) {
    // Records never share bytes, so a tree cannot hold more than its header counts.
    if (n > walk.total_records - walk.records_met) {
        return damaged("v2 B-tree", walk.header_address,
                       "holds more records than its header counts");
    }
    walk.records_met += n;
    return {};
}

Result<void> collect_btree_v2_records(TreeWalk& walk, std::uint64_t address, std::uint16_t depth,
                                      std::uint64_t n) {
    TAVREL_CHECK(count_records(walk, n));
    TAVREL_TRY(Bytes sig, walk.file.read_at(address, 4));
    // n stays within the header's total, which is itself bounded by file size over record_size, so
    // this product cannot overflow.
    const std::uint64_t records_end = 6 + n * walk.record_size;
    auto claim = [&](std::uint64_t size) -> Result<void> {
        // DisjointRanges refuses a range that overlaps any node already claimed, which stops both
        // a cycle of child pointers and nodes that share bytes.
        if (walk.nodes.insert(address, address + size)) return {};
        return damaged("v2 B-tree node", address, "is reached twice or overlaps another node");
    };
    if (depth == 0) {
        if (!is_signature(sig, "BTLF")) return at_address("Expected BTLF", address);
        TAVREL_CHECK(claim(records_end));
        TAVREL_TRY(Bytes leaf, walk.file.read_at(address, records_end));
        collect_records(walk, ByteView(leaf), n);
        return {};
    }
    if (!is_signature(sig, "BTIN")) {
        return CoreError::NetCdf("Expected BTIN at 0x" + hex(address) + ", got " + byte_list(sig));
    }
    if (walk.node_size < 10) {
        return damaged("v2 B-tree", walk.header_address,
                       "has a node size of " + std::to_string(walk.node_size));
    }
    // A child's record count field is one byte when a node can hold fewer than 256 records, else
    // two. For example, a 4096-byte node of 11-byte records holds (4096 - 10) / 11 = 371, so
    // counts are two bytes wide.
    const std::uint64_t max_records = (std::uint64_t{walk.node_size} - 10) / walk.record_size;
    const std::uint64_t count_width = max_records < 256 ? 1 : 2;
    // Each child entry is an 8-byte address and the record count; above depth 1 it has two more
    // bytes that are not read.
    const std::uint64_t stride = 8 + count_width + (depth > 1 ? 2 : 0);
    // The node is claimed and read only up to its last child entry, not the full node_size.
    TAVREL_CHECK(claim(records_end + (n + 1) * stride));
    TAVREL_TRY(Bytes bytes, walk.file.read_at(address, records_end + (n + 1) * stride));
    const ByteView node(bytes);
    collect_records(walk, node, n);
    // There is one more child than records, and undefined children are skipped. Depth falls by one
    // per level, so recursion is bounded by the header's depth.
    for (std::uint64_t i = 0; i <= n; ++i) {
        const std::uint64_t at = records_end + i * stride;
        const std::uint64_t child = node.u64(at);
        if (child == UNDEFINED_ADDRESS) continue;
        TAVREL_CHECK(
            collect_btree_v2_records(walk, child, depth - 1, node.le(at + 8, count_width)));
    }
    return {};
}

// ---- fractal heap objects ----

// An object lies inside its direct block, and no direct block is larger than the heap's
// maximum: a length beyond that is a damaged heap ID, which must not claim memory up to the
// size of the file.
Result<Bytes> read_direct_block_object(const RandomAccessFile& file, std::uint64_t block,
                                       std::uint64_t block_size, std::uint64_t offset,
                                       std::uint64_t length) {
    // offset is relative to the block's start, so the block's own header bytes lie inside it. fits
    // rejects an object that runs past block_size, and the later check keeps block + offset from
    // wrapping.
    if (block == UNDEFINED_ADDRESS) return CoreError::NetCdf("undefined direct block");
    TAVREL_TRY(Bytes sig, file.read_at(block, 4));
    if (!is_signature(sig, "FHDB")) return at_address("Expected FHDB", block);
    if (!fits(offset, length, block_size))
        return at_address("heap object outside its block", block);
    if (offset > UNDEFINED_ADDRESS - block)
        return at_address("heap object outside the file", block);
    return file.read_at(block + offset, length);
}

// The entry of an indirect block that covers the heap offset: its row, its index in the row
// and the heap offset where it begins.
struct Entry {
    std::uint64_t row;
    std::uint64_t index;
    std::uint64_t start;
};

// Walks the rows from the block's own heap offset, each row spanning table_width blocks of its
// size. Example: width 4, starting size 512, block offset 0 and offset 5000. Row 0 spans 0 to 2047
// and gives index 9, past the width. Row 1 spans 2048 to 4095 and gives index 5. Row 2, with
// 1024-byte blocks, gives index 0, so the entry is row 2, index 0, starting at 4096.
std::optional<Entry> covering_entry(const FractalHeapHeader& heap, std::uint64_t block_offset,
                                    std::uint64_t rows, std::uint64_t offset) {
    std::uint64_t running = block_offset;
    for (std::uint64_t r = 0; r < rows; ++r) {
        // An offset below where the current row begins cannot lie in this block.
        if (offset < running) return std::nullopt;
        const std::uint64_t size = heap.row_block_sizes[r];
        if (size == 0) continue;
        const std::uint64_t index = (offset - running) / size;
        if (index < heap.table_width) return Entry{r, index, running + index * size};
        const std::uint64_t row_span = size * heap.table_width;  // no wrap: index >= width
        // A row span that would wrap the running offset ends the search with nothing.
        if (row_span > UNDEFINED_ADDRESS - running) return std::nullopt;
        running += row_span;
    }
    return std::nullopt;
}

Result<Bytes> read_indirect_block_object(const RandomAccessFile& file, std::uint64_t block,
                                         const FractalHeapHeader& heap, std::uint64_t offset,
                                         std::uint64_t length, std::uint64_t rows) {
    if (block == UNDEFINED_ADDRESS) return CoreError::NetCdf("undefined indirect block");
    TAVREL_TRY(Bytes sig, file.read_at(block, 4));
    // A direct block found where an indirect one was expected is read with the largest direct
    // block size as its bound.
    if (is_signature(sig, "FHDB")) {
        return read_direct_block_object(file, block, heap.max_direct_block_size, offset, length);
    }
    if (!is_signature(sig, "FHIB")) return at_address("Expected FHIB", block);
    // rows must not exceed the tabulated rows, so every row_block_sizes index used below is in
    // range.
    if (rows > heap.row_block_sizes.size())
        return at_address("too many rows in indirect block", block);

    // The block's own heap offset follows a 13-byte prefix and takes max_heap_size bits rounded up
    // to whole bytes.
    const std::size_t offset_width = (heap.max_heap_size + 7u) / 8u;
    TAVREL_TRY(Bytes offset_field, file.read_at(block + 13, offset_width));
    const std::uint64_t block_offset = load_le(offset_field.data(), offset_width);
    const auto entry = covering_entry(heap, block_offset, rows, offset);
    if (!entry) return at_address("heap offset outside indirect block", block);

    // Only the one entry that covers the offset is read, not the whole block.
    const std::uint64_t direct_rows = std::min<std::uint64_t>(rows, heap.max_direct_rows);
    // Direct entries are 20 bytes apart when the heap has filters and 8 otherwise. Indirect
    // entries follow all direct rows and are 8 bytes each.
    const std::uint64_t direct_stride = heap.has_filters ? 20 : 8;
    std::uint64_t at = block + 13 + offset_width;
    if (entry->row < direct_rows) {
        at += (entry->row * heap.table_width + entry->index) * direct_stride;
    } else {
        at += direct_rows * heap.table_width * direct_stride;
        at += ((entry->row - direct_rows) * heap.table_width + entry->index) * 8;
    }
    TAVREL_TRY(std::uint64_t child, file.read_u64_at(at));
    if (child == UNDEFINED_ADDRESS) return at_address("undefined heap block entry", block);
    if (entry->row < direct_rows) {
        return read_direct_block_object(file, child, heap.row_block_sizes[entry->row],
                                        offset - entry->start, length);
    }
    // The child's rows span exactly this row's block size; fewer rows than this block's
    // bounds the descent, whatever the file says.
    const std::uint64_t row_bits = floor_log2(heap.row_block_sizes[entry->row]);
    const std::uint64_t first_bits =
        floor_log2(heap.starting_block_size) + floor_log2(heap.table_width);
    // Requiring fewer rows than the parent makes each descent shrink, so the recursion ends.
    if (row_bits + 1 <= first_bits || row_bits + 1 - first_bits >= rows) {
        return at_address("inconsistent rows of indirect block", child);
    }
    return read_indirect_block_object(file, child, heap, offset, length, row_bits + 1 - first_bits);
}

}  // namespace

// The signature is checked with a 4-byte read before the full header is read; the fields then come
// from fixed positions in it.
Result<FractalHeapHeader> read_fractal_heap_header(const RandomAccessFile& file,
                                                   std::uint64_t address) {
    TAVREL_TRY(Bytes sig, file.read_at(address, 4));
    if (!is_signature(sig, "FRHP")) return at_address("Expected FRHP", address);
    TAVREL_TRY(Bytes bytes, file.read_at(address, kHeapHeaderSize));
    const ByteView v(bytes);
    FractalHeapHeader h;
    h.heap_id_length = v.u16(5);
    h.has_filters = v.u16(7) != 0;
    h.table_width = v.u16(110);
    h.starting_block_size = v.u64(112);
    h.max_direct_block_size = v.u64(120);
    h.max_heap_size = v.u16(128);
    h.root_block_address = v.u64(132);
    h.current_rows = v.u16(140);
    // An offset width of 0 or over 64 bits would break bit_field's u64 result and the byte width
    // of block offsets.
    if (h.max_heap_size == 0 || h.max_heap_size > 64) {
        return damaged("fractal heap", address,
                       "has a maximum heap size of " + std::to_string(h.max_heap_size) + " bits");
    }
    tabulate_rows(h);
    return h;
}

// An empty list, not an error, comes back when the tree has no root or counts no records.
Result<std::vector<Bytes>> read_btree_v2_header(const RandomAccessFile& file,
                                                std::uint64_t address) {
    TAVREL_TRY(Bytes sig, file.read_at(address, 4));
    if (!is_signature(sig, "BTHD")) return at_address("Expected BTHD", address);
    TAVREL_TRY(Bytes bytes, file.read_at(address, kBTreeHeaderSize));
    const ByteView v(bytes);
    TreeWalk walk{file, address, v.u8(5), v.u16(10), v.u32(6), v.u64(26), 0, {}, {}};
    const std::uint16_t depth = v.u16(12);
    const std::uint64_t root = v.u64(16);
    const std::uint16_t root_records = v.u16(24);
    if (root == UNDEFINED_ADDRESS || walk.total_records == 0) return std::vector<Bytes>{};
    if (walk.record_size == 0) return damaged("v2 B-tree", address, "has a record size of 0");
    // Records never share bytes, so more records than file.size() / record_size cannot exist. This
    // also bounds every product of a count and record_size in the walk.
    if (walk.total_records > file.size() / walk.record_size) {
        return damaged("v2 B-tree", address, "counts more records than the file can hold");
    }
    if (depth > kMaxBTreeDepth) {
        return damaged("v2 B-tree", address,
                       "is deeper than " + std::to_string(kMaxBTreeDepth) + " levels");
    }
    TAVREL_CHECK(collect_btree_v2_records(walk, root, depth, root_records));
    return std::move(walk.ids);
}

Result<Bytes> resolve_heap_id(const RandomAccessFile& file, const FractalHeapHeader& heap,
                              std::span<const std::uint8_t> heap_id) {
    if (heap_id.empty()) return CoreError::NetCdf("empty heap ID");
    // Bits 4 and 5 of the first byte give the ID's type, and only type 0 is resolved.
    const int type = (heap_id[0] >> 4) & 3;
    if (type != 0)
        return CoreError::NetCdf("heap ID of type " + std::to_string(type) + " is not managed");
    // The offset and length bit fields begin after the first byte.
    const auto fields = heap_id.subspan(1);
    const auto offset = bit_field(fields, 0, heap.max_heap_size);
    const auto length = heap.length_bits > 0
                            ? bit_field(fields, heap.max_heap_size, std::uint64_t(heap.length_bits))
                            : std::optional<std::uint64_t>(0);
    if (!offset || !length) return CoreError::NetCdf("heap ID beyond 64-bit offsets");
    if (*length == 0) return CoreError::NetCdf("heap ID of an empty object");
    // A row count of 0 means the root is itself a direct block, bounded by the maximum direct
    // block size.
    if (heap.current_rows == 0) {
        return read_direct_block_object(file, heap.root_block_address, heap.max_direct_block_size,
                                        *offset, *length);
    }
    return read_indirect_block_object(file, heap.root_block_address, heap, *offset, *length,
                                      heap.current_rows);
}

// Messages shorter than 2 bytes are ignored, and a field the message is too short to hold leaves
// the earlier address unchanged.
void DenseStorage::take_info_message(std::span<const std::uint8_t> data,
                                     std::size_t creation_index_width) {
    const ByteView v(data);
    if (v.size() < 2) return;
    // With flags bit 0 set, the maximum creation index sits before the heap address and shifts
    // both addresses by its width; the B-tree address lies 8 bytes after the heap address.
    const std::uint64_t heap_at = 2 + ((v.u8(1) & 0x01) ? creation_index_width : 0);
    for (auto [offset, slot] : {std::pair{heap_at, &heap_address}, {heap_at + 8, &btree_address}}) {
        if (!v.has(offset, 8)) continue;
        const std::uint64_t address = v.u64(offset);
        if (address != UNDEFINED_ADDRESS) *slot = address;
    }
}

Result<void> for_each_dense_object(
    const RandomAccessFile& file, std::uint64_t heap_address, std::uint64_t btree_address,
    const std::function<void(std::span<const std::uint8_t>)>& object) {
    TAVREL_TRY(FractalHeapHeader heap, read_fractal_heap_header(file, heap_address));
    TAVREL_TRY(std::vector<Bytes> ids, read_btree_v2_header(file, btree_address));
    // Heap objects never share bytes: more object bytes than the file holds means IDs that
    // name the same bytes again and again, which would make this loop read without end.
    std::uint64_t total = 0;
    for (const Bytes& id : ids) {
        auto bytes = resolve_heap_id(file, heap, id);
        if (!bytes.ok()) continue;
        total += bytes.value().size();
        if (total > file.size()) {
            return damaged("fractal heap", heap_address,
                           "names more object bytes than the file holds");
        }
        object(bytes.value());
    }
    return {};
}

}  // namespace tavrel::hdf5
