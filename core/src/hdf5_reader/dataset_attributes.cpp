/*
 * Gathers the packing attributes and DIMENSION_LIST of one dataset and applies them to its
 * DatasetInfo. While the header is walked, take_attribute copies the bytes of each matching
 * attribute message and take_info records where dense attributes are stored. apply then passes the
 * dense attributes through the same take_attribute, which overwrites same-named compact ones, and
 * interprets what was kept. An unusable packing value becomes packing_error; a dimension list that
 * cannot be followed leaves the dimensions as they were.
 */
#include "hdf5_reader/dataset_attributes.hpp"

#include <cmath>
#include <optional>

#include "hdf5_reader/attributes.hpp"
#include "hdf5_reader/dataset_header.hpp"
#include "hdf5_reader/global_heap.hpp"

namespace tavrel::hdf5 {

namespace {

constexpr const char* kScaleFactor = "scale_factor";
constexpr const char* kAddOffset = "add_offset";
constexpr const char* kDimensionList = "DIMENSION_LIST";

// A variable-length element: its length, then the global heap ID of its data.
constexpr std::uint64_t kVlenElement = 16;

bool is_read(const std::string& name) {
    return name == kScaleFactor || name == kAddOffset || name == kDimensionList;
}

// The value of a packing attribute: a single finite number.
Result<double> packing_value(const AttributeParts& parts, const std::string& dataset) {
    const std::string what = "dataset '" + dataset + "': " + parts.name;
    const auto number = first_number(parts);
    // The number check comes before the count check, so a text attribute reports "is not a number"
    // whatever its size.
    if (!number) return CoreError::NetCdf(what + " is not a number");
    if (parts.count != 1) {
        return CoreError::NetCdf(what + " has " + std::to_string(parts.count) +
                                 " values, not one");
    }
    if (!std::isfinite(*number)) return CoreError::NetCdf(what + " is not finite");
    return *number;
}

// True for a datatype of variable-length sequences of object references.
bool is_reference_list(std::span<const std::uint8_t> datatype) {
    const ByteView v(datatype);
    if (!v.has(0, 16)) return false;
    // The low nibbles hold class and kind. The outer type must be a sequence of 16-byte elements.
    // Its base type, described from byte 8, must be an 8-byte object reference.
    const bool sequence = (v.u8(0) & 0x0F) == 9 && (v.u8(1) & 0x0F) == 0;
    const bool object_reference = (v.u8(8) & 0x0F) == 7 && (v.u8(9) & 0x0F) == 0;
    return sequence && v.u32(4) == kVlenElement && object_reference && v.u32(12) == 8;
}

// The root-group name of the first dimension scale of each dimension; empty unless every one
// resolves.
Result<std::vector<std::string>> dimension_names(const RandomAccessFile& file,
                                                 const NamesByAddress& names,
                                                 const AttributeParts& parts, std::size_t rank) {
    const ByteView v(parts.data);
    if (!is_reference_list(parts.datatype) || parts.count != rank ||
        !v.has(0, kVlenElement * rank)) {
        return std::vector<std::string>{};
    }
    std::vector<std::string> out;
    for (std::size_t i = 0; i < rank; ++i) {
        const std::uint64_t at = kVlenElement * i;
        // A zero-length sequence gives up the whole list. Heap read errors propagate through
        // TAVREL_TRY, but apply discards them.
        if (v.u32(at) == 0) return std::vector<std::string>{};
        TAVREL_TRY(std::optional<Bytes> object,
                   read_global_heap_object(file, v.u64(at + 4), v.u32(at + 12)));
        if (!object || object->size() < 8) return std::vector<std::string>{};
        // Only the first 8 bytes are used, so only the first reference counts. Its address must be
        // a key of names.
        const auto name = names.find(ByteView(*object).u64(0));
        if (name == names.end()) return std::vector<std::string>{};
        out.push_back(name->second);
    }
    return out;
}

}  // namespace

void DatasetAttributes::take_attribute(std::span<const std::uint8_t> message) {
    auto parts = split_attribute_message(message);
    // The bytes are copied because AttributeParts only views them. A later message of the same
    // name replaces the kept one.
    if (parts && is_read(parts->name)) kept_[parts->name].assign(message.begin(), message.end());
}

Result<void> DatasetAttributes::apply(const RandomAccessFile& file, const NamesByAddress& names,
                                      const std::string& dataset, DatasetInfo& info) {
    if (dense_.present()) {
        TAVREL_CHECK(for_each_dense_object(
            file, dense_.heap_address, dense_.btree_address,
            [&](std::span<const std::uint8_t> object) { take_attribute(object); }));
    }
    for (const char* name : {kScaleFactor, kAddOffset, kDimensionList}) {
        const auto kept = kept_.find(name);
        if (kept == kept_.end()) continue;
        // value() cannot fail here, because take_attribute kept only messages that split.
        const AttributeParts parts = split_attribute_message(kept->second).value();
        if (kept->first == kDimensionList) {
            // A list that cannot be followed leaves the dimensions unknown, as in a file
            // without dimension scales.
            auto resolved = dimension_names(file, names, parts, info.dims.size());
            if (resolved.ok()) info.dimensions = std::move(resolved).value();
            continue;
        }
        auto value = packing_value(parts, dataset);
        if (!value.ok()) {
            // Only the first packing error is recorded. The other packing attribute is still
            // applied.
            if (!info.packing_error) info.packing_error = value.error().message();
            continue;
        }
        (kept->first == kScaleFactor ? info.scale_factor : info.add_offset) = value.value();
    }
    return {};
}

}  // namespace tavrel::hdf5
