// Dataset data: the chunk B-tree, the filters of one chunk, and elements as float64.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "hdf5_reader/reader.hpp"

namespace tavrel::hdf5 {

// One leaf entry of a chunk B-tree.
struct ChunkRecord {
    std::vector<std::uint64_t> offsets;  // first element along each dimension, then 0
    std::uint64_t address = UNDEFINED_ADDRESS;
    std::uint32_t stored_size = 0;
    std::uint32_t filter_mask = 0;
};

// Appends a record for every leaf entry below the node, in key order.
Result<void> collect_chunks(const RandomAccessFile& file, std::uint64_t node_address,
                            std::uint8_t key_rank, std::vector<ChunkRecord>& out);

// Undoes the filters of one chunk, the last first. `expected_size` is the chunk's size when
// unfiltered; a deflate stream may yield a little more or less.
Result<Bytes> decode_chunk(Bytes stored, std::span<const FilterSpec> filters,
                           std::size_t expected_size);

// The bytes of whole elements of `element_size` bytes, stored byte plane by byte plane, put
// back in element order; trailing bytes of a partial element stay where they are.
Bytes unshuffle(std::span<const std::uint8_t> data, std::size_t element_size);

// Whole elements as float64, in the byte order given; a trailing partial element is dropped.
std::vector<double> elements_to_f64(std::span<const std::uint8_t> bytes, Dtype dtype,
                                    bool big_endian = false);

}  // namespace tavrel::hdf5
