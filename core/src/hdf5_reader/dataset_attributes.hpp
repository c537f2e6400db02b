// The attributes of a dataset's own header that change how its values read: the packing
// attributes scale_factor and add_offset, and the dimension scales of DIMENSION_LIST.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "hdf5_reader/fractal_heap.hpp"
#include "hdf5_reader/reader.hpp"

namespace tavrel::hdf5 {

using NamesByAddress = std::unordered_map<std::uint64_t, std::string>;

class DatasetAttributes {
public:
    // An attribute message of the header; kept when it is one of the attributes read.
    void take_attribute(std::span<const std::uint8_t> message);
    void take_info(std::span<const std::uint8_t> message) { dense_.take_info_message(message, 2); }

    // Sets the packing and the dimension names of the dataset from the kept attributes and
    // from its dense attributes. Attributes that cannot be used leave the packing refused
    // (`packing_error`) or the dimensions unknown; a damaged dense storage is an error.
    Result<void> apply(const RandomAccessFile& file, const NamesByAddress& names,
                       const std::string& dataset, DatasetInfo& info);

private:
    std::unordered_map<std::string, std::vector<std::uint8_t>> kept_;
    DenseStorage dense_;
};

}  // namespace tavrel::hdf5
