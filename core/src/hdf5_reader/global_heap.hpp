// Global heap collections: the objects that variable-length attribute values point to.
#pragma once

#include <cstdint>
#include <optional>

#include "hdf5_reader/frame.hpp"

namespace tavrel::hdf5 {

// The bytes of object `index` of the collection at the address; nothing when the collection
// does not hold it whole.
Result<std::optional<Bytes>> read_global_heap_object(const RandomAccessFile& file,
                                                     std::uint64_t collection_address,
                                                     std::uint32_t index);

}  // namespace tavrel::hdf5
