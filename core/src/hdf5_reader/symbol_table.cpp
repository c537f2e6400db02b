/*
 * Reads a group stored in the old way: a version-1 group B-tree whose leaves point at symbol
 * nodes, whose entries name their objects by an offset into a local heap. read_symbol_table_group
 * loads the heap data, collects the symbol node addresses by a depth-first recursion over the tree
 * nodes, then reads each node's entries into a map from name to address. find_symbol_table_message
 * supplies the tree and heap addresses from the root object header when the superblock does not. A
 * single DisjointRanges is shared by tree and symbol nodes, so a node reached twice or overlapping
 * another ends the read with an error.
 */
#include "symbol_table.hpp"

#include <optional>

#include "hdf5_reader/ranges.hpp"

#include "hdf5_reader/object_header.hpp"
#include "text.hpp"

namespace tavrel::hdf5 {

namespace {

// Group B-trees of real files are a few levels deep; a deeper one loops or is damaged.
constexpr int kMaxGroupTreeDepth = 64;

CoreError bad_signature(const char* expected, std::uint64_t address,
                        std::span<const std::uint8_t> got) {
    return CoreError::NetCdf(std::string("Expected ") + expected + " at 0x" + hex(address) +
                             ", got " + byte_list(got));
}

// symbol_nodes is the caller's vector; leaf children are appended to it in tree order.
struct NodeWalk {
    const RandomAccessFile& file;
    std::vector<std::uint64_t>& symbol_nodes;
    // Tree nodes and symbol nodes read so far: nodes of a group never share bytes.
    DisjointRanges nodes;
};

CoreError reached_twice(const char* what, std::uint64_t address) {
    return CoreError::NetCdf(std::string(what) + " at 0x" + hex(address) +
                             " is reached twice or overlaps another node");
}

Result<void> collect_group_nodes(NodeWalk& walk, std::uint64_t address, int depth) {
    // The depth cap bounds the recursion on the thread's stack, separately from the overlap check.
    if (depth > kMaxGroupTreeDepth) {
        return CoreError::NetCdf("group B-tree deeper than " + std::to_string(kMaxGroupTreeDepth) +
                                 " levels at 0x" + hex(address));
    }
    TAVREL_TRY(Bytes head, walk.file.read_at(address, 8));
    if (!is_signature(head, "TREE"))
        return bad_signature("TREE", address, std::span(head).first(4));
    const ByteView h(head);
    // Only group trees, node type 0, are accepted; a tree of any other type is refused rather than
    // misread.
    if (h.u8(4) != 0) {
        return CoreError::NetCdf("Expected B-tree v1 node_type=0 (group), got " +
                                 std::to_string(h.u8(4)));
    }
    // Level 0 nodes point at symbol nodes; higher levels point at further tree nodes.
    const std::uint8_t level = h.u8(5);
    const std::uint16_t entries = h.u16(6);
    // Children sit at 32 + 16 i; the last one ends at 24 + 16 entries.
    if (!walk.nodes.insert(address, address + 24 + 16ull * entries)) {
        return reached_twice("group B-tree node", address);
    }
    // An empty node has only its header claimed and contributes nothing.
    if (entries == 0) return {};
    // Reads from the first child through the end of the last one; the 8-byte keys between children
    // are skipped by the 16-byte stride.
    TAVREL_TRY(Bytes body, walk.file.read_at(address + 32, 16ull * (entries - 1) + 8));
    const ByteView b(body);
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::uint64_t child = b.u64(16ull * i);
        // Undefined child addresses are skipped rather than followed.
        if (child == UNDEFINED_ADDRESS) continue;
        if (level == 0) {
            walk.symbol_nodes.push_back(child);
        } else {
            TAVREL_CHECK(collect_group_nodes(walk, child, depth + 1));
        }
    }
    return {};
}

// The name at `offset` of the heap data: up to the first zero byte or the end.
std::optional<std::string> heap_name(const Bytes& heap, std::uint64_t offset) {
    // An offset past the heap, or an empty heap, yields no name, and the entry is dropped.
    if (offset >= heap.size()) return std::nullopt;
    std::size_t end = static_cast<std::size_t>(offset);
    while (end < heap.size() && heap[end] != 0) ++end;
    // An empty name, where a zero byte sits right at the offset, is treated as no name.
    if (end == offset) return std::nullopt;
    return utf8_lossy(std::span(heap).subspan(static_cast<std::size_t>(offset), end - offset));
}

}  // namespace

Result<SymbolTableAddresses> find_symbol_table_message(const RandomAccessFile& file,
                                                       std::uint64_t root_address) {
    std::optional<SymbolTableAddresses> found;
    TAVREL_CHECK(walk_object_header(
        file, root_address,
        [&](std::uint8_t type, std::span<const std::uint8_t> data) -> Result<void> {
            // Messages shorter than 16 bytes are ignored; if several qualify, the last one visited
            // wins.
            if (type == MSG_SYMBOL_TABLE && data.size() >= 16) {
                const ByteView v(data);
                found = SymbolTableAddresses{v.u64(0), v.u64(8)};
            }
            return {};
        }));
    if (!found)
        return CoreError::NetCdf("No symbol table message found in root group object header");
    return *found;
}

Result<LinkMap> read_symbol_table_group(const RandomAccessFile& file, std::uint64_t btree_address,
                                        std::uint64_t heap_address) {
    TAVREL_TRY(Bytes heap_head, file.read_at(heap_address, 32));
    if (!is_signature(heap_head, "HEAP")) {
        return bad_signature("HEAP", heap_address, std::span(heap_head).first(4));
    }
    const ByteView h(heap_head);
    // The heap header gives the data size at byte 8 and the data address at byte 24.
    const std::uint64_t data_size = h.u64(8);
    const std::uint64_t data_address = h.u64(24);
    Bytes heap;
    // With zero size or an undefined address, the heap stays empty, so heap_name finds no names
    // and every entry is dropped.
    if (data_size != 0 && data_address != UNDEFINED_ADDRESS) {
        TAVREL_TRY(heap, file.read_at(data_address, data_size));
    }

    std::vector<std::uint64_t> symbol_nodes;
    NodeWalk walk{file, symbol_nodes, {}};
    // All tree nodes are claimed in the ranges before any symbol node, so a symbol node
    // overlapping a tree node fails at its own claim.
    TAVREL_CHECK(collect_group_nodes(walk, btree_address, 0));

    LinkMap links;
    for (const std::uint64_t node : symbol_nodes) {
        TAVREL_TRY(Bytes head, file.read_at(node, 8));
        if (!is_signature(head, "SNOD"))
            return bad_signature("SNOD", node, std::span(head).first(4));
        const std::uint16_t count = ByteView(head).u16(6);
        // A symbol node claims its 8-byte header plus count entries of 40 bytes each.
        if (!walk.nodes.insert(node, node + 8 + 40ull * count))
            return reached_twice("symbol node", node);
        if (count == 0) continue;
        // Each entry is 40 bytes; only its first 16 (name offset, header address) are used.
        TAVREL_TRY(Bytes entries, file.read_at(node + 8, 40ull * (count - 1) + 16));
        const ByteView e(entries);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint64_t name_offset = e.u64(40ull * i);
            const std::uint64_t header = e.u64(40ull * i + 8);
            if (header == UNDEFINED_ADDRESS) continue;
            // A name already seen, from this node or an earlier one, is overwritten by the later
            // entry.
            if (auto name = heap_name(heap, name_offset)) links[std::move(*name)] = header;
        }
    }
    return links;
}

}  // namespace tavrel::hdf5
