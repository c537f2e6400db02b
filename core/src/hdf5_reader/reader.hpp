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

enum class Dtype : std::uint8_t { F32, F64, I32, U8 };

inline std::size_t element_size(Dtype d) {
    switch (d) {
        case Dtype::F32:
            return 4;
        case Dtype::F64:
            return 8;
        case Dtype::I32:
            return 4;
        case Dtype::U8:
            return 1;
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

// Chunked storage described by a version-4 layout message, whose chunk indexes
// this reader does not read: its shape is known, its data cannot be read.
struct ChunkedV4 {
    bool operator==(const ChunkedV4&) const = default;
};

using DataLayout = std::variant<Contiguous, Chunked, ChunkedV4>;

struct DatasetInfo {
    std::vector<std::uint64_t> dims;
    std::vector<FilterSpec> filters;
    DataLayout layout;
    Dtype dtype = Dtype::U8;
    // Multi-byte elements stored most significant byte first: refused when read.
    bool big_endian = false;
    // The identifier of the first filter that changes the stored bytes and that
    // this reader cannot undo: reading such a dataset is refused.
    std::optional<std::uint16_t> unsupported_filter;
};

// The first element of a numeric attribute.
struct AttrValue {
    std::optional<double> f64;
    std::optional<float> f32;
    std::optional<std::int32_t> i32;
};

using LinkMap = std::unordered_map<std::string, std::uint64_t>;
using AttrMap = std::unordered_map<std::string, AttrValue>;

class Hdf5Reader {
public:
    static Result<Hdf5Reader> open(const std::string& path);

    Result<DatasetInfo> dataset_info(const std::string& name) const;
    Result<std::vector<std::uint64_t>> dataset_shape(const std::string& name) const;
    // Index t of the first dimension as float64; the whole dataset for rank 0 or 1.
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

    Hdf5Reader(LinkMap links, AttrMap attrs, RandomAccessFile file)
        : root_links_(std::move(links)),
          global_attrs_(std::move(attrs)),
          file_(std::move(file)),
          dataset_cache_(std::make_unique<DatasetCache>()) {}

    Result<Bytes> read_dataset_bytes(const std::string& name, const DatasetInfo& info) const;

    LinkMap root_links_;
    AttrMap global_attrs_;
    RandomAccessFile file_;
    std::unique_ptr<DatasetCache> dataset_cache_;
};

}  // namespace tavrel::hdf5
