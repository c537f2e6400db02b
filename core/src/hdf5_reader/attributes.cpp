/*
 * Reads attribute messages into a map from name to value. split_attribute_message finds the name,
 * datatype, dataspace and data inside one message. parse_attribute_message keeps only the first
 * element of a numeric attribute: in a typed field for float64, float32 and int32, and as float64
 * for other numeric kinds. The header walkers pass every attribute message through
 * insert_attribute. The version-2 walker also records the dense-storage addresses from an
 * attribute-info message and reads those attributes after the walk. global_attr_f64 answers
 * lookups from the map the reader keeps.
 */
#include "hdf5_reader/attributes.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "hdf5_reader/dataset_data.hpp"
#include "hdf5_reader/dataset_header.hpp"
#include "hdf5_reader/fractal_heap.hpp"
#include "hdf5_reader/object_header.hpp"
#include "text.hpp"

namespace tavrel::hdf5 {

namespace {

// Rounds up to a multiple of 8: 13 becomes 13 + 3 = 16, and 16 stays 16.
std::uint64_t round_up_8(std::uint64_t v) { return v + ((8 - v % 8) % 8); }

// The element of `width` bytes at the start of the data, in the attribute's byte order.
std::uint64_t first_element(std::span<const std::uint8_t> data, std::size_t width,
                            bool big_endian) {
    // The caller ensures that width is at most 8 and that data holds at least width bytes.
    // Reversing big-endian bytes in place lets one little-endian load serve both byte orders.
    std::uint8_t bytes[8];
    std::memcpy(bytes, data.data(), width);
    if (big_endian) std::reverse(bytes, bytes + width);
    return load_le(bytes, width);
}

void insert_attribute(AttrMap& attrs, std::span<const std::uint8_t> message) {
    // A message that cannot be split is dropped. A later attribute of the same name replaces an
    // earlier one.
    if (auto attr = parse_attribute_message(message)) attrs[std::move(attr->first)] = attr->second;
}

Result<AttrMap> read_dense_attributes(const RandomAccessFile& file, std::uint64_t heap_address,
                                      std::uint64_t btree_address) {
    AttrMap attrs;
    TAVREL_CHECK(for_each_dense_object(
        file, heap_address, btree_address,
        [&](std::span<const std::uint8_t> object) { insert_attribute(attrs, object); }));
    return attrs;
}

}  // namespace

std::optional<AttributeParts> split_attribute_message(std::span<const std::uint8_t> data) {
    const ByteView v(data);
    if (v.size() < 6) return std::nullopt;
    const std::uint8_t version = v.u8(0);
    if (version < 1 || version > 3) return std::nullopt;
    // Bytes 2 to 7 hold the three sizes. Version 3 needs one more header byte, so its name starts
    // at 9 instead of 8.
    if (v.size() < 8 || (version == 3 && v.size() == 8)) return std::nullopt;
    const std::uint64_t name_size = v.u16(2);
    const std::uint64_t datatype_size = v.u16(4);
    const std::uint64_t dataspace_size = v.u16(6);
    // Version 1 pads the name, the datatype and the dataspace to multiples of 8 bytes.
    auto align = [&](std::uint64_t p) { return version == 1 ? round_up_8(p) : p; };

    const std::uint64_t name_at = version == 3 ? 9 : 8;
    if (!v.has(name_at, name_size)) return std::nullopt;
    std::string name = utf8_lossy(v.sub(name_at, name_size));
    while (!name.empty() && name.back() == '\0') name.pop_back();

    // Version 1 example: a 5-byte name at 8 ends at 13, so the datatype starts at round_up_8(13) =
    // 16. Later versions use the unpadded 13.
    const std::uint64_t datatype_at = align(name_at + name_size);
    if (!v.has(datatype_at, datatype_size)) return std::nullopt;
    const std::uint64_t dataspace_at = align(datatype_at + datatype_size);
    if (!v.has(dataspace_at, dataspace_size)) return std::nullopt;
    const std::uint64_t data_at = align(dataspace_at + dataspace_size);
    // The data may be empty; only its start has to lie inside the message. The data runs to the
    // end of the message.
    if (data_at > v.size()) return std::nullopt;

    // A scalar dataspace (no dimensions), or one that fails to parse, leaves count at 1. A step
    // whose product overflows sets count to UNDEFINED_ADDRESS.
    std::uint64_t count = 1;
    auto dims = parse_dataspace(v.sub(dataspace_at, dataspace_size));
    if (dims.ok()) {
        for (const std::uint64_t d : dims.value()) {
            if (__builtin_mul_overflow(count, d, &count)) count = UNDEFINED_ADDRESS;
        }
    }
    return AttributeParts{std::move(name), v.sub(datatype_at, datatype_size), count,
                          v.sub(data_at, v.size() - data_at)};
}

std::optional<double> first_number(const AttributeParts& parts) {
    auto type = parse_datatype(parts.datatype);
    // Text, an unparsable datatype or an empty dataspace give nothing. Otherwise only the first
    // element is converted, whatever the count.
    if (!type.ok() || type.value().text || parts.count == 0) return std::nullopt;
    const std::size_t width = element_size(type.value().dtype);
    if (parts.data.size() < width) return std::nullopt;
    const auto values =
        elements_to_f64(parts.data.subspan(0, width), type.value().dtype, type.value().big_endian);
    return values.at(0);
}

std::optional<std::pair<std::string, AttrValue>> parse_attribute_message(
    std::span<const std::uint8_t> data) {
    auto parts = split_attribute_message(data);
    if (!parts) return std::nullopt;
    AttrValue value;
    auto datatype = parse_datatype(parts->datatype);
    if (datatype.ok() && !datatype.value().text) {
        const Datatype type = datatype.value();
        const auto values = parts->data;
        const bool kept =
            type.dtype == Dtype::F64 || type.dtype == Dtype::F32 || type.dtype == Dtype::I32;
        // For the three typed kinds, data shorter than one element refuses the whole message, so
        // insert_attribute skips it. Other kinds are checked inside first_number.
        if (kept && values.size() < element_size(type.dtype)) return std::nullopt;
        switch (type.dtype) {
            case Dtype::F64:
                value.f64 = std::bit_cast<double>(first_element(values, 8, type.big_endian));
                break;
            case Dtype::F32:
                value.f32 = std::bit_cast<float>(
                    static_cast<std::uint32_t>(first_element(values, 4, type.big_endian)));
                break;
            case Dtype::I32:
                value.i32 = std::bit_cast<std::int32_t>(
                    static_cast<std::uint32_t>(first_element(values, 4, type.big_endian)));
                break;
            default:
                value.integer = first_number(*parts);
                break;
        }
    }
    // A text or unparsable datatype still yields the name, with no value set. A lookup then
    // reports a type error rather than a missing attribute.
    return std::pair{std::move(parts->name), value};
}

Result<AttrMap> read_header_attributes(const RandomAccessFile& file, std::uint64_t address) {
    AttrMap attrs;
    TAVREL_CHECK(walk_object_header(
        file, address, [&](std::uint8_t type, std::span<const std::uint8_t> data) -> Result<void> {
            if (type == MSG_ATTRIBUTE) insert_attribute(attrs, data);
            return {};
        }));
    return attrs;
}

Result<AttrMap> read_v2_header_attributes(const RandomAccessFile& file, std::uint64_t address) {
    AttrMap attrs;
    DenseStorage dense_storage;
    TAVREL_CHECK(walk_v2_object_header(
        file, address, [&](std::uint8_t type, std::span<const std::uint8_t> data) -> Result<void> {
            if (type == MSG_ATTRIBUTE_INFO) {
                dense_storage.take_info_message(data, 2);
            } else if (type == MSG_ATTRIBUTE) {
                insert_attribute(attrs, data);
            }
            return {};
        }));

    // Dense attributes are read after the walk and assigned over the map, so they replace compact
    // attributes of the same name.
    if (dense_storage.present()) {
        TAVREL_TRY(AttrMap dense, read_dense_attributes(file, dense_storage.heap_address,
                                                        dense_storage.btree_address));
        for (auto& [name, value] : dense) attrs[name] = value;
    }
    return attrs;
}

Result<double> Hdf5Reader::global_attr_f64(const std::string& name) const {
    const auto found = global_attrs_.find(name);
    if (found == global_attrs_.end()) return CoreError::AttrNotFound(name);
    const AttrValue& value = found->second;
    // parse_attribute_message sets at most one of these fields, so the order only matters for
    // which check finds it.
    if (value.f64) return *value.f64;
    if (value.f32) return static_cast<double>(*value.f32);
    if (value.i32) return static_cast<double>(*value.i32);
    if (value.integer) return *value.integer;
    return CoreError::AttrType("'" + name + "' is not numeric");
}

}  // namespace tavrel::hdf5
