/*
 * Reads the header messages of one dataset object into a DatasetInfo and caches the result per
 * name in the reader. walk_object_header hands each message to visit_dataset_message, which stores
 * the parsed dataspace, datatype, layout and filter pipeline in DatasetSlots and passes attribute
 * messages to DatasetAttributes. parse_dataset_header then requires a datatype and a layout and
 * lets the attributes fill the rest of the info. Hdf5Reader::dataset_info checks the cache under
 * its mutex, parses with the lock released, and stores the result; the shape, first-dimension and
 * time-axis queries all go through it.
 */
#include "hdf5_reader/dataset_header.hpp"

#include <string>

#include "hdf5_reader/dataset_attributes.hpp"
#include "hdf5_reader/object_header.hpp"

namespace tavrel::hdf5 {

namespace {

constexpr std::uint16_t kFilterDeflate = 1;
constexpr std::uint16_t kFilterShuffle = 2;
constexpr std::uint16_t kFilterFletcher32 = 3;

// Rounds up to a multiple of 8, e.g. 5 gives 5 + 3 = 8, while 8 and 0 stay unchanged.
std::uint64_t round_up_8(std::uint64_t v) { return v + ((8 - v % 8) % 8); }

CoreError pipeline_too_short() { return CoreError::NetCdf("Filter pipeline message too short"); }

// The messages of one dataset header that a read needs; later messages replace earlier ones.
struct DatasetSlots {
    std::vector<std::uint64_t> dims;
    std::optional<Datatype> datatype;
    std::optional<DataLayout> layout;
    FilterPipeline pipeline;
    DatasetAttributes attributes;
};

// A parser error is returned and ends the header walk; message types not listed are ignored.
Result<void> visit_dataset_message(DatasetSlots& slots, std::uint8_t type,
                                   std::span<const std::uint8_t> data) {
    switch (type) {
        case MSG_DATASPACE: {
            TAVREL_TRY(slots.dims, parse_dataspace(data));
            break;
        }
        case MSG_DATATYPE: {
            TAVREL_TRY(slots.datatype, parse_datatype(data));
            break;
        }
        case MSG_LAYOUT: {
            TAVREL_TRY(slots.layout, parse_layout(data));
            break;
        }
        case MSG_FILTER_PIPELINE: {
            TAVREL_TRY(slots.pipeline, parse_filter_pipeline(data));
            break;
        }
        case MSG_ATTRIBUTE:
            slots.attributes.take_attribute(data);
            break;
        case MSG_ATTRIBUTE_INFO:
            slots.attributes.take_info(data);
            break;
        default:
            break;
    }
    return {};
}

Result<DatasetInfo> parse_dataset_header(const RandomAccessFile& file, std::uint64_t address,
                                         const NamesByAddress& names, const std::string& name) {
    DatasetSlots slots;
    TAVREL_CHECK(walk_object_header(file, address,
                                    [&](std::uint8_t type, std::span<const std::uint8_t> data) {
                                        return visit_dataset_message(slots, type, data);
                                    }));
    // A missing dataspace is not an error here, and dims then stay empty.
    if (!slots.datatype) return CoreError::NetCdf("No datatype message in dataset object header");
    if (!slots.layout) return CoreError::NetCdf("No layout message in dataset object header");
    DatasetInfo info;
    info.dims = std::move(slots.dims);
    info.filters = std::move(slots.pipeline.filters);
    info.layout = std::move(*slots.layout);
    info.dtype = slots.datatype->dtype;
    info.big_endian = slots.datatype->big_endian;
    info.unsupported_filter = slots.pipeline.unsupported_filter;
    // Attributes are applied last because they write into the info that has already been built.
    TAVREL_CHECK(slots.attributes.apply(file, names, name, info));
    return info;
}

}  // namespace

// An empty message gives no dims. Version 1 has 8 bytes before the sizes and other versions 4; a
// message cut short keeps only the sizes that fit, so rank 2 in 12 bytes of version 2 yields one
// dimension.
Result<std::vector<std::uint64_t>> parse_dataspace(std::span<const std::uint8_t> data) {
    const ByteView v(data);
    std::vector<std::uint64_t> dims;
    if (v.size() == 0) return dims;
    if (v.size() < 3) return CoreError::NetCdf("Dataspace message too short");
    const std::uint8_t version = v.u8(0);
    const std::uint8_t rank = v.u8(1);
    // Only the current sizes are read; anything after the rank sizes is ignored.
    std::uint64_t p = version == 1 ? 8 : 4;
    for (std::uint8_t i = 0; i < rank && v.has(p, 8); ++i, p += 8) dims.push_back(v.u64(p));
    return dims;
}

// The class is the low four bits of byte 0, the class bits start at byte 1, and the element size
// is at byte 4.
Result<Datatype> parse_datatype(std::span<const std::uint8_t> data) {
    const ByteView v(data);
    if (v.size() < 8) return CoreError::NetCdf("Datatype message too short");
    const std::uint8_t type_class = v.u8(0) & 0x0F;
    const std::uint8_t bits = v.u8(1);
    const std::uint32_t size = v.u32(4);
    // Class bit 0 is the byte order of fixed- and floating-point types, bit 3 the sign of
    // fixed-point ones.
    const bool big_endian = (bits & 0x01) && size > 1;
    const bool is_signed = bits & 0x08;
    switch (type_class) {
        case 0:
            switch (size) {
                case 1:
                    // One-byte integers are never marked big-endian, since they have no byte
                    // order.
                    return Datatype{is_signed ? Dtype::I8 : Dtype::U8, false, false};
                case 2:
                    return Datatype{is_signed ? Dtype::I16 : Dtype::U16, big_endian, false};
                case 4:
                    return Datatype{is_signed ? Dtype::I32 : Dtype::U32, big_endian, false};
                case 8:
                    return Datatype{is_signed ? Dtype::I64 : Dtype::U64, big_endian, false};
                default:
                    return CoreError::NetCdf("Unsupported integer size " + std::to_string(size));
            }
        case 1:
            if (size == 4) return Datatype{Dtype::F32, big_endian, false};
            if (size == 8) return Datatype{Dtype::F64, big_endian, false};
            return CoreError::NetCdf("Unsupported float size " + std::to_string(size));
        case 3:
            // Class 3 becomes U8 with the third flag set, whatever its size.
            return Datatype{Dtype::U8, false, true};
        default:
            return CoreError::NetCdf("Unsupported datatype class " + std::to_string(type_class));
    }
}

// Unknown versions and layouts become an UnreadableLayout that carries the reason, not an error,
// so the header still parses.
Result<DataLayout> parse_layout(std::span<const std::uint8_t> data) {
    const ByteView v(data);
    if (v.size() <= 1) return CoreError::NetCdf("Layout message too short");
    const std::uint8_t version = v.u8(0);
    const std::uint8_t layout_class = v.u8(1);
    if (version < 3 || version > 5) {
        return DataLayout(
            UnreadableLayout{"has a layout message of version " + std::to_string(version)});
    }
    // Compact data has a 16-bit size at byte 2 and the raw bytes right after it, which are copied
    // into the layout.
    if (layout_class == 0) {
        if (!v.has(2, 2)) return CoreError::NetCdf("Compact layout too short");
        const std::uint64_t size = v.u16(2);
        if (!v.has(4, size)) return CoreError::NetCdf("Compact layout too short");
        const auto bytes = v.sub(4, size);
        return DataLayout(Compact{{bytes.begin(), bytes.end()}});
    }
    if (layout_class == 1) {
        if (v.size() < 18) {
            return CoreError::NetCdf(version == 3 ? "Contiguous layout too short"
                                                  : "Contiguous layout v4 too short");
        }
        // The address is at byte 2 and the size at byte 10, so 18 bytes are needed.
        return DataLayout(Contiguous{v.u64(2), v.u64(10)});
    }
    if (version == 3 && layout_class == 2) {
        if (v.size() < 11) return CoreError::NetCdf("Chunked layout too short");
        const std::uint8_t rank = v.u8(2);
        Chunked chunked;
        chunked.btree_address = v.u64(3);
        // key_rank keeps the full rank, element-size entry included, while chunk_dims drops it:
        // rank 3 reads sizes at bytes 11 and 15 only.
        chunked.key_rank = rank;
        // The last of the rank sizes is the element size, not a dimension.
        for (std::uint64_t i = 0; i + 1 < rank && v.has(11 + 4 * i, 4); ++i) {
            chunked.chunk_dims.push_back(v.u32(11 + 4 * i));
        }
        return DataLayout(std::move(chunked));
    }
    if (layout_class == 2) return DataLayout(UnreadableLayout{"uses a version-4 chunk index"});
    if (layout_class == 3) return DataLayout(UnreadableLayout{"uses virtual storage"});
    return DataLayout(UnreadableLayout{"has a layout of class " + std::to_string(layout_class)});
}

Result<FilterPipeline> parse_filter_pipeline(std::span<const std::uint8_t> data) {
    const ByteView v(data);
    FilterPipeline pipeline;
    // A message shorter than two bytes gives an empty pipeline, not an error.
    if (v.size() < 2) return pipeline;
    const std::uint8_t version = v.u8(0);
    const std::uint8_t count = v.u8(1);
    // Version 1 has 6 reserved bytes after the version and count.
    std::uint64_t p = version == 1 ? 8 : 2;
    for (std::uint8_t read = 0; read < count; ++read) {
        // A description that is missing or cut inside its fixed fields would silently drop a
        // filter, and the chunks would be read still encoded.
        if (!v.has(p, 2)) return pipeline_too_short();
        const std::uint16_t id = v.u16(p);
        // A description has a name-length field in version 1, and in version 2 only when the id is
        // 256 or more; its fixed part is then 8 bytes, otherwise 6, with the value count in its
        // last two bytes.
        const bool named = version == 1 || (version == 2 && id >= 256);
        const std::uint64_t fixed = named ? 8 : 6;
        if (!v.has(p, fixed)) return pipeline_too_short();
        const std::uint16_t n_values = v.u16(p + fixed - 2);
        std::uint64_t q = p + fixed;
        if (named) {
            const std::uint64_t name_length = v.u16(p + 2);
            // Version 1 pads the name to a multiple of 8. With a name length of 5 and one value,
            // the next description starts 8 + 8 + 4 + 4 = 24 bytes later, counting the odd-count
            // padding added below.
            q += version == 1 ? round_up_8(name_length) : name_length;
        }
        // Only the first client value is used; a description cut inside its values keeps it
        // when it fits.
        std::optional<std::uint32_t> first;
        if (n_values > 0 && v.has(q, 4)) first = v.u32(q);
        p = q + 4 * std::uint64_t{n_values};
        if (version == 1 && n_values % 2 == 1) p += 4;

        if (id == kFilterDeflate) {
            // With no client value, deflate takes level 6 and shuffle an element size of 4.
            pipeline.filters.push_back({FilterKind::Deflate, first.value_or(6)});
        } else if (id == kFilterShuffle) {
            pipeline.filters.push_back({FilterKind::Shuffle, first.value_or(4)});
        } else if (id == kFilterFletcher32) {
            pipeline.filters.push_back({FilterKind::Fletcher32, 0});
        } else if (!pipeline.unsupported_filter) {
            pipeline.unsupported_filter = id;
        }
    }
    return pipeline;
}

Result<DatasetInfo> Hdf5Reader::dataset_info(const std::string& name) const {
    {
        // The lock covers only the lookup, so two threads may both parse the same name;
        // insert_or_assign then keeps the later result.
        std::lock_guard lock(dataset_cache_->mutex);
        const auto found = dataset_cache_->entries.find(name);
        if (found != dataset_cache_->entries.end()) return found->second;
    }
    // Only datasets linked directly from the root are found.
    const auto link = root_links_.find(name);
    if (link == root_links_.end()) return CoreError::VarNotFound(name);
    TAVREL_TRY(DatasetInfo info,
               parse_dataset_header(file_, link->second, names_by_address_, name));
    {
        std::lock_guard lock(dataset_cache_->mutex);
        dataset_cache_->entries.insert_or_assign(name, info);
    }
    return info;
}

Result<std::vector<std::uint64_t>> Hdf5Reader::dataset_shape(const std::string& name) const {
    TAVREL_TRY(DatasetInfo info, dataset_info(name));
    // dims is moved out of the local copy, leaving the cached entry intact.
    return std::move(info.dims);
}

Result<std::optional<std::string>> Hdf5Reader::first_dimension(const std::string& name) const {
    TAVREL_TRY(DatasetInfo info, dataset_info(name));
    // With no dimension list the result is an empty optional, not an error.
    if (info.dimensions.empty()) return std::optional<std::string>{};
    // A dimension scale is a one-dimensional dataset; a list that names the dataset itself,
    // a group or anything else says nothing about the dimension.
    auto scale = dataset_info(info.dimensions.front());
    if (!scale.ok() || scale.value().dims.size() != 1) return std::optional<std::string>{};
    return std::optional(info.dimensions.front());
}

Result<bool> Hdf5Reader::has_time_axis(const std::string& name) const {
    TAVREL_TRY(DatasetInfo info, dataset_info(name));
    // A dataset with fewer than two dimensions never has a time axis.
    if (info.dims.size() <= 1) return false;
    // With no configured time dimension, every dataset of two or more dimensions counts as having
    // one.
    if (!time_dimension_) return true;
    TAVREL_TRY(std::optional<std::string> first, first_dimension(name));
    // An unknown first dimension counts as time: dims {10, 20} with first dimension "lat" and time
    // dimension "time" give false, while no named first dimension gives true.
    return !first || *first == *time_dimension_;
}

}  // namespace tavrel::hdf5
