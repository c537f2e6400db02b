// Opening a file: signature, superblock, and the indexing of the root group.
#include <cstring>

#include "hdf5_reader/attributes.hpp"
#include "hdf5_reader/links.hpp"
#include "hdf5_reader/reader.hpp"
#include "hdf5_reader/symbol_table.hpp"

namespace tavrel::hdf5 {

namespace {

constexpr std::uint64_t kSignature = 0x0A1A0A0D46444889ull;

struct RootGroup {
    LinkMap links;
    AttrMap attrs;
};

// A version-2 root keeps links as link messages and attributes in its version-2 header.
Result<RootGroup> index_v2_root(const RandomAccessFile& file, std::uint64_t root) {
    TAVREL_TRY(LinkMap links, read_root_links(file, root));
    TAVREL_TRY(AttrMap attrs, read_v2_header_attributes(file, root));
    return RootGroup{std::move(links), std::move(attrs)};
}

Result<RootGroup> index_root_group(const RandomAccessFile& file) {
    TAVREL_TRY(std::uint64_t signature, file.read_u64_at(0));
    if (signature != kSignature) return CoreError::NetCdf("Not an HDF5 file");
    TAVREL_TRY(std::uint8_t version, file.read_u8_at(8));
    // The offset and length size bytes sit at byte 13 for superblock versions 0 and 1, and at byte
    // 9 for later versions.
    const std::uint64_t sizes_at = version < 2 ? 13 : 9;
    TAVREL_TRY(std::uint8_t offset_size, file.read_u8_at(sizes_at));
    TAVREL_TRY(std::uint8_t length_size, file.read_u8_at(sizes_at + 1));
    // Every address and length in this reader is read as a 64-bit field, so any other size is
    // refused.
    if (offset_size != 8 || length_size != 8) {
        return CoreError::NetCdf("Unsupported offset_size=" + std::to_string(offset_size) +
                                 " length_size=" + std::to_string(length_size));
    }
    if (version >= 2) {
        // For superblock version 2 and later, the root object header address is read from byte 36.
        TAVREL_TRY(std::uint64_t root, file.read_u64_at(36));
        return index_v2_root(file, root);
    }
    // r is the base of the root entry's fields; for version 1 they sit 4 bytes later than for
    // version 0.
    const std::uint64_t r = version == 0 ? 24 : 28;
    TAVREL_TRY(std::uint64_t root, file.read_u64_at(r + 40));
    TAVREL_TRY(std::uint32_t cache_type, file.read_u32_at(r + 48));
    TAVREL_TRY(Bytes sig, file.read_at(root, 4));
    // Even an old superblock may point at a version-2 root header, which is indexed like one from
    // a new superblock.
    if (is_signature(sig, "OHDR")) return index_v2_root(file, root);
    SymbolTableAddresses table{};
    // With cache type 1, the entry's scratch space already holds the B-tree and heap addresses.
    // Otherwise they come from the symbol table message in the root header.
    if (cache_type == 1) {
        TAVREL_TRY(table.btree_address, file.read_u64_at(r + 56));
        TAVREL_TRY(table.heap_address, file.read_u64_at(r + 64));
    } else {
        TAVREL_TRY(table, find_symbol_table_message(file, root));
    }
    TAVREL_TRY(LinkMap links,
               read_symbol_table_group(file, table.btree_address, table.heap_address));
    TAVREL_TRY(AttrMap attrs, read_header_attributes(file, root));
    return RootGroup{std::move(links), std::move(attrs)};
}

}  // namespace

Hdf5Reader::Hdf5Reader(LinkMap links, AttrMap attrs, RandomAccessFile file)
    : root_links_(std::move(links)),
      global_attrs_(std::move(attrs)),
      file_(std::move(file)),
      dataset_cache_(std::make_unique<DatasetCache>()) {
    for (const auto& [name, address] : root_links_) {
        // When several names link to one address, the smallest in byte order is kept: "b" and "a"
        // at the same address leave "a".
        auto [slot, inserted] = names_by_address_.try_emplace(address, name);
        if (!inserted && name < slot->second) slot->second = name;
    }
}

Result<Hdf5Reader> Hdf5Reader::open(const std::string& path) {
    TAVREL_TRY(RandomAccessFile file, RandomAccessFile::open(path));
    // The root group is indexed completely before a reader exists, so a failure here yields no
    // reader at all.
    TAVREL_TRY(RootGroup root, index_root_group(file));
    return Hdf5Reader(std::move(root.links), std::move(root.attrs), std::move(file));
}

}  // namespace tavrel::hdf5
