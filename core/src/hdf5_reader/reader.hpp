// The read-only HDF5 container reader: the datasets and numeric attributes of the
// root group of a NetCDF-4 file.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "error.hpp"
#include "hdf5_reader/frame.hpp"

namespace tavrel::hdf5 {

// Element types: floats, integers by width and sign, and the characters of strings (U8).
enum class Dtype : std::uint8_t { F32, F64, I8, U8, I16, U16, I32, U32, I64, U64 };

inline std::size_t element_size(Dtype d) {
    switch (d) {
        case Dtype::I8:
        case Dtype::U8:
            return 1;
        case Dtype::I16:
        case Dtype::U16:
            return 2;
        case Dtype::F32:
        case Dtype::I32:
        case Dtype::U32:
            return 4;
        case Dtype::F64:
        case Dtype::I64:
        case Dtype::U64:
            return 8;
    }
    return 1;
}

// Fletcher-32 appends a checksum to its input; undoing it removes the checksum unverified, so
// that a filter undone after it sees the bytes it made.
enum class FilterKind : std::uint8_t { Deflate, Shuffle, Fletcher32 };

struct FilterSpec {
    FilterKind kind;
    std::uint32_t param;  // deflate level, or the shuffle element size; 0 for Fletcher-32
    bool operator==(const FilterSpec&) const = default;
};

struct Contiguous {
    std::uint64_t address = UNDEFINED_ADDRESS;
    std::uint64_t size = 0;
    bool operator==(const Contiguous&) const = default;
};

struct Chunked {
    std::vector<std::uint32_t> chunk_dims;  // one per dataset dimension, slowest first
    std::uint64_t btree_address = UNDEFINED_ADDRESS;
    std::uint8_t key_rank = 0;  // offsets per chunk B-tree key (dimensions + 1)
    bool operator==(const Chunked&) const = default;
};

// Data kept inside the layout message itself.
struct Compact {
    std::vector<std::uint8_t> data;
    bool operator==(const Compact&) const = default;
};

// Storage that this reader does not read (the chunk indexes of version-4 layouts, virtual
// datasets, old layout versions): the shape is known, reading the data is refused.
struct UnreadableLayout {
    std::string reason;  // completes "dataset 'name' ..., which is not supported"
    bool operator==(const UnreadableLayout&) const = default;
};

using DataLayout = std::variant<Contiguous, Chunked, Compact, UnreadableLayout>;

struct DatasetInfo {
    std::vector<std::uint64_t> dims;
    std::vector<FilterSpec> filters;
    DataLayout layout;
    Dtype dtype = Dtype::U8;
    // Multi-byte elements stored most significant byte first.
    bool big_endian = false;
    // The identifier of the first filter that changes the stored bytes and that
    // this reader cannot undo: reading such a dataset is refused.
    std::optional<std::uint16_t> unsupported_filter;
    // Packed values: stored * scale_factor + add_offset, from the dataset's own attributes.
    std::optional<double> scale_factor;
    std::optional<double> add_offset;
    // Why the packing attributes cannot be used: reading values is refused.
    std::optional<std::string> packing_error;
    // The names of the dimension scales of each dimension, slowest first; empty when the
    // dataset has none or they cannot all be resolved to root-group datasets.
    std::vector<std::string> dimensions;
};

// The first element of a numeric attribute.
struct AttrValue {
    std::optional<double> f64;
    std::optional<float> f32;
    std::optional<std::int32_t> i32;
    // Integers of the other widths and signs.
    std::optional<double> integer;
};

using LinkMap = std::unordered_map<std::string, std::uint64_t>;
using AttrMap = std::unordered_map<std::string, AttrValue>;

class Hdf5Reader {
public:
    static Result<Hdf5Reader> open(const std::string& path);

    Result<DatasetInfo> dataset_info(const std::string& name) const;
    Result<std::vector<std::uint64_t>> dataset_shape(const std::string& name) const;
    // The name of the dimension scale of the dataset's first dimension, when its dimension
    // scales are known and that one is a one-dimensional root-group dataset.
    Result<std::optional<std::string>> first_dimension(const std::string& name) const;
    // Datasets whose first dimension is known to be another than this one hold no time
    // steps: time slices of them are the whole dataset.
    void set_time_dimension(std::optional<std::string> dimension) {
        time_dimension_ = std::move(dimension);
    }
    // True when index t of the dataset's first dimension is time step t.
    Result<bool> has_time_axis(const std::string& name) const;
    // Time step t as float64: index t of the first dimension, or the whole dataset for rank 0
    // or 1 and for datasets without a time axis.
    Result<std::vector<double>> read_time_slice_f64(const std::string& name, std::uint64_t t) const;
    Result<std::vector<double>> read_dataset_f64(const std::string& name) const;
    // The whole dataset's element bytes as stored.
    Result<Bytes> read_raw_bytes(const std::string& name) const;
    Result<double> global_attr_f64(const std::string& name) const;

    const LinkMap& root_links() const { return root_links_; }
    const AttrMap& global_attrs() const { return global_attrs_; }
    const RandomAccessFile& file() const { return file_; }

private:
    struct DatasetCache {
        std::mutex mutex;
        std::unordered_map<std::string, DatasetInfo> entries;
    };

    Hdf5Reader(LinkMap links, AttrMap attrs, RandomAccessFile file);

    Result<Bytes> read_dataset_bytes(const std::string& name, const DatasetInfo& info) const;

    LinkMap root_links_;
    // The root-group name of each linked object; of several names, the first in byte order.
    std::unordered_map<std::uint64_t, std::string> names_by_address_;
    std::optional<std::string> time_dimension_;
    AttrMap global_attrs_;
    RandomAccessFile file_;
    std::unique_ptr<DatasetCache> dataset_cache_;
};

}  // namespace tavrel::hdf5
