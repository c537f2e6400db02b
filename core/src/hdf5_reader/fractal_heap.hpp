// Dense storage of links and attributes: the fractal heap that holds the messages and the
// version-2 B-tree whose records carry the heap IDs naming them.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "hdf5_reader/frame.hpp"

namespace tavrel::hdf5 {

struct FractalHeapHeader {
    std::uint16_t heap_id_length = 0;
    bool has_filters = false;
    std::uint16_t table_width = 0;
    std::uint64_t starting_block_size = 0;
    std::uint64_t max_direct_block_size = 0;
    std::uint16_t max_heap_size = 0;  // bits of a heap offset, 1 to 64
    std::uint64_t root_block_address = UNDEFINED_ADDRESS;
    std::uint16_t current_rows = 0;  // 0: the root is a direct block

    // Block size of each row; rows whose size would not fit in 64 bits are not tabulated.
    std::vector<std::uint64_t> row_block_sizes;
    // Rows below this index hold direct blocks, the others indirect blocks.
    std::size_t max_direct_rows = 0;
    // Bits of the object length in a heap ID; 0 or less means no ID can name an object.
    int length_bits = 0;
};

Result<FractalHeapHeader> read_fractal_heap_header(const RandomAccessFile& file,
                                                   std::uint64_t address);

// The heap IDs of every record of the version-2 B-tree at the address: an internal node's own
// records before those of its subtrees.
Result<std::vector<Bytes>> read_btree_v2_header(const RandomAccessFile& file,
                                                std::uint64_t address);

// The bytes of the managed object that the heap ID names.
Result<Bytes> resolve_heap_id(const RandomAccessFile& file, const FractalHeapHeader& heap,
                              std::span<const std::uint8_t> heap_id);

// Where a header's dense storage lies, as its link info or attribute info messages say.
struct DenseStorage {
    std::uint64_t heap_address = UNDEFINED_ADDRESS;
    std::uint64_t btree_address = UNDEFINED_ADDRESS;

    bool present() const {
        return heap_address != UNDEFINED_ADDRESS && btree_address != UNDEFINED_ADDRESS;
    }
    // Takes the defined addresses of an info message, whose maximum creation index (present
    // when flags bit 0 is set) is `creation_index_width` bytes wide; a later message's defined
    // address replaces an earlier one.
    void take_info_message(std::span<const std::uint8_t> data, std::size_t creation_index_width);
};

// Calls `object` with the bytes of every object of dense storage, in the name index's order.
// IDs that cannot be resolved are skipped; a malformed heap header or B-tree is an error.
Result<void> for_each_dense_object(
    const RandomAccessFile& file, std::uint64_t heap_address, std::uint64_t btree_address,
    const std::function<void(std::span<const std::uint8_t>)>& object);

}  // namespace tavrel::hdf5
