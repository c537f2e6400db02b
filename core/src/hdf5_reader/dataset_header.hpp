// Dataset headers: the dataspace, datatype, data layout and filter pipeline messages.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "hdf5_reader/reader.hpp"

namespace tavrel::hdf5 {

// The decoded datatype: its element type, whether multi-byte elements are big-endian, and
// whether the elements are characters rather than numbers.
struct Datatype {
    Dtype dtype;
    bool big_endian;
    bool text;
};

// The current dimension sizes; an empty message is a dataspace without dimensions.
Result<std::vector<std::uint64_t>> parse_dataspace(std::span<const std::uint8_t> data);
Result<Datatype> parse_datatype(std::span<const std::uint8_t> data);
Result<DataLayout> parse_layout(std::span<const std::uint8_t> data);

struct FilterPipeline {
    std::vector<FilterSpec> filters;
    std::optional<std::uint16_t> unsupported_filter;
};
Result<FilterPipeline> parse_filter_pipeline(std::span<const std::uint8_t> data);

}  // namespace tavrel::hdf5
