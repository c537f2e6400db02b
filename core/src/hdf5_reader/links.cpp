#include "hdf5_reader/links.hpp"

#include "hdf5_reader/fractal_heap.hpp"
#include "hdf5_reader/object_header.hpp"
#include "text.hpp"

namespace tavrel::hdf5 {

namespace {

// Where a link info message says the dense links are.
struct LinkInfoSlots {
    std::uint64_t heap_address = UNDEFINED_ADDRESS;
    std::uint64_t btree_address = UNDEFINED_ADDRESS;
};

void take_address(const ByteView& v, std::uint64_t offset, std::uint64_t& slot) {
    if (!v.has(offset, 8)) return;
    const std::uint64_t address = v.u64(offset);
    if (address != UNDEFINED_ADDRESS) slot = address;
}

void parse_link_info(std::span<const std::uint8_t> data, LinkInfoSlots& slots) {
    const ByteView v(data);
    if (v.size() < 2) return;
    const std::uint64_t heap_at = (v.u8(1) & 0x01) ? 10 : 2;  // after the maximum creation index
    take_address(v, heap_at, slots.heap_address);
    take_address(v, heap_at + 8, slots.btree_address);
}

Result<LinkMap> read_dense_links(const RandomAccessFile& file, std::uint64_t heap_address,
                                 std::uint64_t btree_address) {
    LinkMap links;
    TAVREL_CHECK(for_each_dense_object(file, heap_address, btree_address,
                                       [&](std::span<const std::uint8_t> object) {
                                           if (auto link = parse_link_message(object)) {
                                               links[std::move(link->first)] = link->second;
                                           }
                                       }));
    return links;
}

}  // namespace

std::optional<std::pair<std::string, std::uint64_t>> parse_link_message(
    std::span<const std::uint8_t> data) {
    const ByteView v(data);
    if (v.size() <= 2) return std::nullopt;
    const std::uint8_t flags = v.u8(1);
    std::uint64_t p = 2;
    if (flags & 0x08) {
        if (v.u8(p) != 0) return std::nullopt;  // soft, external and user-defined links
        ++p;
    }
    if (flags & 0x04) p += 8;  // creation order
    if (flags & 0x10) p += 1;  // character set: names are read as UTF-8 either way
    const std::size_t width = std::size_t{1} << (flags & 3);
    if (!v.has(p, width)) return std::nullopt;
    const std::uint64_t name_size = v.le(p, width);
    p += width;
    if (!v.has(p, name_size)) return std::nullopt;
    const auto name = v.sub(p, name_size);
    p += name_size;
    if (!v.has(p, 8)) return std::nullopt;
    return std::pair{utf8_lossy(name), v.u64(p)};
}

Result<LinkMap> read_root_links(const RandomAccessFile& file, std::uint64_t root_address) {
    TAVREL_TRY(Bytes sig, file.read_at(root_address, 4));
    if (!is_signature(sig, "OHDR"))
        return CoreError::NetCdf("Expected OHDR at 0x" + hex(root_address));
    TAVREL_TRY(V2Chunk0 chunk, locate_v2_chunk0(file, root_address));

    LinkMap links;
    LinkInfoSlots slots;
    TAVREL_CHECK(walk_v2_messages(
        file, chunk.start, chunk.end, chunk.creation_order,
        [&](std::uint8_t type, std::span<const std::uint8_t> data) -> Result<void> {
            if (type == MSG_LINK_INFO) {
                parse_link_info(data, slots);
            } else if (type == MSG_LINK) {
                if (auto link = parse_link_message(data))
                    links[std::move(link->first)] = link->second;
            }
            return {};
        }));

    if (slots.heap_address != UNDEFINED_ADDRESS && slots.btree_address != UNDEFINED_ADDRESS) {
        TAVREL_TRY(LinkMap dense, read_dense_links(file, slots.heap_address, slots.btree_address));
        for (auto& [name, address] : dense) links[name] = address;
    }
    return links;
}

}  // namespace tavrel::hdf5
