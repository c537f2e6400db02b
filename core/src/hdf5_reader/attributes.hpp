// The root group's attributes: attribute messages, and dense attributes of version-2 headers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "hdf5_reader/reader.hpp"

namespace tavrel::hdf5 {

// The attribute messages of a header of either version (dense attributes not followed).
Result<AttrMap> read_header_attributes(const RandomAccessFile& file, std::uint64_t address);

// The attributes of a version-2 header: its messages and its dense storage.
Result<AttrMap> read_v2_header_attributes(const RandomAccessFile& file, std::uint64_t address);

// The parts of a usable attribute message, viewing its bytes.
struct AttributeParts {
    std::string name;
    std::span<const std::uint8_t> datatype;
    std::uint64_t count;  // elements, from the dataspace (1 for a scalar)
    std::span<const std::uint8_t> data;
};
std::optional<AttributeParts> split_attribute_message(std::span<const std::uint8_t> data);

// The first element of a numeric attribute as float64, when it has one.
std::optional<double> first_number(const AttributeParts& parts);

// (name, first numeric element) of a usable attribute message.
std::optional<std::pair<std::string, AttrValue>> parse_attribute_message(
    std::span<const std::uint8_t> data);

}  // namespace tavrel::hdf5
