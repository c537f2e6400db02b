// The root group's attributes: attribute messages, and dense attributes of version-2 headers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "hdf5_reader/reader.hpp"

namespace tavrel::hdf5 {

// The attribute messages of a header of either version (dense attributes not followed).
Result<AttrMap> read_header_attributes(const RandomAccessFile& file, std::uint64_t address);

// The attributes of a version-2 header: its messages and its dense storage.
Result<AttrMap> read_v2_header_attributes(const RandomAccessFile& file, std::uint64_t address);

// (name, first numeric element) of a usable attribute message.
std::optional<std::pair<std::string, AttrValue>> parse_attribute_message(
    std::span<const std::uint8_t> data);

}  // namespace tavrel::hdf5
