#include "hdf5_reader/global_heap.hpp"

#include "text.hpp"

namespace tavrel::hdf5 {

namespace {

constexpr std::uint64_t kCollectionHeader = 16;  // "GCOL", version, 3 reserved, size
constexpr std::uint64_t kObjectHeader = 16;      // index, references, 4 reserved, size

std::uint64_t round_up_8(std::uint64_t v) { return v + ((8 - v % 8) % 8); }

}  // namespace

Result<std::optional<Bytes>> read_global_heap_object(const RandomAccessFile& file,
                                                     std::uint64_t collection_address,
                                                     std::uint32_t index) {
    TAVREL_TRY(Bytes head_bytes, file.read_at(collection_address, kCollectionHeader));
    if (!is_signature(head_bytes, "GCOL")) {
        return CoreError::NetCdf("Expected GCOL at 0x" + hex(collection_address) + ", got " +
                                 byte_list(ByteView(head_bytes).sub(0, 4)));
    }
    const std::uint64_t size = ByteView(head_bytes).u64(8);
    if (size < kCollectionHeader) {
        return CoreError::NetCdf("global heap collection at 0x" + hex(collection_address) +
                                 " is shorter than its header");
    }
    // The stated size is checked against the file before it is read.
    TAVREL_TRY(Bytes collection, file.read_at(collection_address, size));
    const ByteView v(collection);
    // Index 0 is the free space that ends the objects; every step moves forward.
    for (std::uint64_t p = kCollectionHeader; v.has(p, kObjectHeader);) {
        const std::uint16_t object_index = v.u16(p);
        const std::uint64_t object_size = v.u64(p + 8);
        if (object_index == 0 || !v.has(p + kObjectHeader, object_size)) break;
        if (object_index == index) {
            const auto data = v.sub(p + kObjectHeader, object_size);
            return std::optional<Bytes>(Bytes(data.begin(), data.end()));
        }
        p += kObjectHeader + round_up_8(object_size);
    }
    return std::optional<Bytes>{};
}

}  // namespace tavrel::hdf5
