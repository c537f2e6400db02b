// A root group kept as link messages: compact in the header, or dense in a fractal heap.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "hdf5_reader/reader.hpp"

namespace tavrel::hdf5 {

// The hard links of a version-2 root object header, compact and dense.
Result<LinkMap> read_root_links(const RandomAccessFile& file, std::uint64_t root_address);

// (name, object header address) of a usable hard link message.
std::optional<std::pair<std::string, std::uint64_t>> parse_link_message(
    std::span<const std::uint8_t> data);

}  // namespace tavrel::hdf5
