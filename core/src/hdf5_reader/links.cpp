/*
 * Builds the root group's map from link name to object header address out of version-2 link
 * messages. read_root_links walks the root object header, parses each compact link message and
 * records the link info message. When that message names dense storage, it then parses every
 * object of the fractal heap as a link message too. Dense entries are applied last, so they
 * overwrite a compact link of the same name.
 */
#include "hdf5_reader/links.hpp"

#include "hdf5_reader/fractal_heap.hpp"
#include "hdf5_reader/object_header.hpp"
#include "text.hpp"

namespace tavrel::hdf5 {

namespace {

Result<LinkMap> read_dense_links(const RandomAccessFile& file, std::uint64_t heap_address,
                                 std::uint64_t btree_address) {
    LinkMap links;
    TAVREL_CHECK(for_each_dense_object(file, heap_address, btree_address,
                                       [&](std::span<const std::uint8_t> object) {
                                           if (auto link = parse_link_message(object)) {
                                               // A later object with a name already seen replaces
                                               // the earlier address.
                                               links[std::move(link->first)] = link->second;
                                           }
                                       }));
    return links;
}

}  // namespace

std::optional<std::pair<std::string, std::uint64_t>> parse_link_message(
    std::span<const std::uint8_t> data) {
    const ByteView v(data);
    // Byte 0 is the version and byte 1 the flags, so a message of two bytes or fewer has no link
    // in it.
    if (v.size() <= 2) return std::nullopt;
    const std::uint8_t flags = v.u8(1);
    std::uint64_t p = 2;
    if (flags & 0x08) {
        // A nonzero link type byte marks a link other than a hard link, which has no header
        // address to return.
        if (v.u8(p) != 0) return std::nullopt;  // soft, external and user-defined links
        ++p;
    }
    if (flags & 0x04) p += 8;  // creation order
    if (flags & 0x10) p += 1;  // character set: names are read as UTF-8 either way
    // The low two flag bits give the width of the name length field: flags 0x01 means 1 << 1, so a
    // 2-byte length.
    const std::size_t width = std::size_t{1} << (flags & 3);
    if (!v.has(p, width)) return std::nullopt;
    const std::uint64_t name_size = v.le(p, width);
    p += width;
    if (!v.has(p, name_size)) return std::nullopt;
    const auto name = v.sub(p, name_size);
    p += name_size;
    if (!v.has(p, 8)) return std::nullopt;
    // The 8 bytes right after the name are the linked object's header address; any bytes after
    // them are ignored.
    return std::pair{utf8_lossy(name), v.u64(p)};
}

Result<LinkMap> read_root_links(const RandomAccessFile& file, std::uint64_t root_address) {
    LinkMap links;
    DenseStorage dense_storage;
    TAVREL_CHECK(walk_v2_object_header(
        file, root_address,
        [&](std::uint8_t type, std::span<const std::uint8_t> data) -> Result<void> {
            if (type == MSG_LINK_INFO) {
                dense_storage.take_info_message(data, 8);
            } else if (type == MSG_LINK) {
                if (auto link = parse_link_message(data))
                    links[std::move(link->first)] = link->second;
            }
            return {};
        }));

    // Compact and dense links are both read because the header walk visits every message before
    // the dense storage is consulted.
    if (dense_storage.present()) {
        TAVREL_TRY(LinkMap dense,
                   read_dense_links(file, dense_storage.heap_address, dense_storage.btree_address));
        for (auto& [name, address] : dense) links[name] = address;
    }
    return links;
}

}  // namespace tavrel::hdf5
