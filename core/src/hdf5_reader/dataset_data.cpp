#include "hdf5_reader/dataset_data.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <string>

#include "buffers.hpp"
#include "elementwise.hpp"
#include "hdf5_reader/inflate.hpp"
#include "hdf5_reader/ranges.hpp"
#include "text.hpp"

namespace tavrel::hdf5 {

static_assert(std::endian::native == std::endian::little, "elements are decoded in place");

namespace {

// Chunk B-trees of real files are a few levels deep; a deeper one is damaged.
constexpr std::size_t kMaxChunkTreeDepth = 64;
// A result may hold what deflate can expand the whole file to, plus this allowance for
// datasets whose chunks were never written (they read as zeros).
constexpr std::uint64_t kResultAllowance = std::uint64_t{16} << 20;
// A deflate stream may yield up to twice its chunk's expected size, plus this, before it is
// refused; bytes beyond the expected size are never placed.
constexpr std::uint64_t kInflateAllowance = 4096;

std::optional<std::uint64_t> checked_mul(std::uint64_t a, std::uint64_t b) {
    std::uint64_t out = 0;
    if (__builtin_mul_overflow(a, b, &out)) return std::nullopt;
    return out;
}

// The product of the sizes times the element size, when it does not overflow.
std::optional<std::uint64_t> checked_bytes(std::span<const std::uint64_t> dims, std::size_t es) {
    std::optional<std::uint64_t> total = es;
    for (const std::uint64_t d : dims) {
        if (total) total = checked_mul(*total, d);
    }
    return total;
}

std::uint64_t max_result_bytes(const RandomAccessFile& file) {
    const std::uint64_t cap = UNDEFINED_ADDRESS - kResultAllowance;
    const std::uint64_t inflated = file.size() > cap / 1032 ? cap : file.size() * 1032;
    return inflated + kResultAllowance;
}

std::string quoted(const std::string& name) { return "'" + name + "'"; }

CoreError too_large(const std::string& name) {
    return CoreError::NetCdf("dataset " + quoted(name) + " is too large to read");
}

// A read of this many elements holds their decoded bytes and their float64 values at once;
// one that would not fit the machine's memory is refused before anything is claimed.
Result<void> check_memory(const std::string& name, std::uint64_t elements, std::size_t es) {
    const auto needed = checked_mul(elements, es + sizeof(double));
    if (!needed) return too_large(name);
    const std::uint64_t memory = physical_memory_bytes();
    if (*needed > memory) {
        return CoreError::NetCdf("dataset " + quoted(name) + " is too large to read (" +
                                 std::to_string(*needed) + " bytes, more than the " +
                                 std::to_string(memory) + " bytes of memory)");
    }
    return {};
}

// The size of a result buffer, refused when it overflows, would not fit memory, or (for data
// that the file supplies) is more than the file can yield.
Result<std::uint64_t> result_bytes(const RandomAccessFile& file, const std::string& name,
                                   std::span<const std::uint64_t> dims, std::size_t es,
                                   bool stored = true) {
    const auto elements = checked_bytes(dims, 1);
    const auto bytes = checked_bytes(dims, es);
    if (!elements || !bytes) return too_large(name);
    TAVREL_CHECK(check_memory(name, *elements, es));
    if (stored && *bytes > max_result_bytes(file)) {
        return CoreError::NetCdf("dataset " + quoted(name) + " is too large to read (" +
                                 std::to_string(*bytes) + " bytes from a file of " +
                                 std::to_string(file.size()) + " bytes)");
    }
    return *bytes;
}

// The whole of a dataset whose storage was never allocated: zeros, as unwritten chunks read.
Result<Bytes> never_written(const RandomAccessFile& file, const std::string& name,
                            const DatasetInfo& info) {
    TAVREL_TRY(std::uint64_t bytes,
               result_bytes(file, name, info.dims, element_size(info.dtype), false));
    return Bytes(bytes, 0);
}

bool allocated(const Contiguous& block) {
    return block.address != UNDEFINED_ADDRESS && block.size != 0;
}

Result<void> check_readable(const std::string& name, const DatasetInfo& info) {
    if (const auto* unreadable = std::get_if<UnreadableLayout>(&info.layout)) {
        return CoreError::NetCdf("dataset " + quoted(name) + " " + unreadable->reason +
                                 ", which is not supported");
    }
    if (info.unsupported_filter) {
        return CoreError::NetCdf("dataset " + quoted(name) + " uses filter " +
                                 std::to_string(*info.unsupported_filter) +
                                 ", which is not supported");
    }
    return {};
}

Result<void> check_packing(const DatasetInfo& info) {
    if (info.packing_error) return CoreError::NetCdf(*info.packing_error);
    return {};
}

// Packed values: stored * scale_factor + add_offset, each operation on its own.
void unpack(std::vector<double>& values, const DatasetInfo& info) {
    if (info.scale_factor && info.add_offset) {
        const double scale = *info.scale_factor;
        const double offset = *info.add_offset;
        transform_in_place(values, [=](double v) { return v * scale + offset; });
    } else if (info.scale_factor) {
        const double scale = *info.scale_factor;
        transform_in_place(values, [=](double v) { return v * scale; });
    } else if (info.add_offset) {
        const double offset = *info.add_offset;
        transform_in_place(values, [=](double v) { return v + offset; });
    }
}

struct ChunkTreeWalk {
    const RandomAccessFile& file;
    std::uint8_t key_rank;
    std::vector<ChunkRecord>& out;
    DisjointRanges nodes;  // a node that shares bytes with another means a cycle

    Result<void> visit(std::uint64_t address, std::size_t depth) {
        if (depth > kMaxChunkTreeDepth) {
            return CoreError::NetCdf("chunk B-tree at 0x" + hex(address) + " is deeper than " +
                                     std::to_string(kMaxChunkTreeDepth) + " levels");
        }
        TAVREL_TRY(Bytes head_bytes, file.read_at(address, 24));
        const ByteView head(head_bytes);
        if (!is_signature(head_bytes, "TREE")) {
            return CoreError::NetCdf("Expected TREE at 0x" + hex(address) + ", got " +
                                     byte_list(head.sub(0, 4)));
        }
        const std::uint8_t node_type = head.u8(4);
        if (node_type != 1) {
            return CoreError::NetCdf("Expected B-tree v1 node_type=1 (raw data chunks), got " +
                                     std::to_string(node_type));
        }
        const std::uint8_t level = head.u8(5);
        const std::uint64_t entries = head.u16(6);
        const std::uint64_t entry_size = 8 * std::uint64_t{key_rank} + 16;
        // Keys and children alternate; the key after the last child is not needed.
        TAVREL_TRY(Bytes body_bytes, file.read_at(address + 24, entries * entry_size));
        if (!nodes.insert(address, address + 24 + body_bytes.size())) {
            return CoreError::NetCdf("chunk B-tree node at 0x" + hex(address) +
                                     " overlaps another node");
        }
        const ByteView body(body_bytes);
        for (std::uint64_t i = 0; i < entries; ++i) {
            const std::uint64_t key = i * entry_size;
            const std::uint64_t child = body.u64(key + entry_size - 8);
            if (level > 0) {
                TAVREL_CHECK(visit(child, depth + 1));
                continue;
            }
            ChunkRecord record;
            record.stored_size = body.u32(key);
            record.filter_mask = body.u32(key + 4);
            record.offsets.resize(key_rank);
            for (std::size_t k = 0; k < key_rank; ++k) {
                record.offsets[k] = body.u64(key + 8 + 8 * k);
            }
            record.address = child;
            out.push_back(std::move(record));
        }
        return {};
    }
};

// Shuffled elements: byte b of element i of n is at b * n + i. Written out per byte plane so
// that the compiler vectorises the loops.
struct Planes4 {
    const std::uint8_t *p0, *p1, *p2, *p3;
    Planes4(const std::uint8_t* d, std::size_t n)
        : p0(d), p1(d + n), p2(d + 2 * n), p3(d + 3 * n) {}
    std::uint32_t operator[](std::size_t i) const {
        return std::uint32_t{p0[i]} | std::uint32_t{p1[i]} << 8 | std::uint32_t{p2[i]} << 16 |
               std::uint32_t{p3[i]} << 24;
    }
};

struct Planes8 {
    Planes4 low, high;
    Planes8(const std::uint8_t* d, std::size_t n) : low(d, n), high(d + 4 * n, n) {}
    std::uint64_t operator[](std::size_t i) const {
        return std::uint64_t{low[i]} | std::uint64_t{high[i]} << 32;
    }
};

template <class P>
void unshuffle_fixed(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
    const P planes(in, n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto v = planes[i];
        std::memcpy(out + i * sizeof(v), &v, sizeof(v));
    }
}

void unshuffle_any(const std::uint8_t* in, std::size_t n, std::size_t s, std::uint8_t* out) {
    for (std::size_t b = 0; b < s; ++b) {
        const std::uint8_t* plane = in + b * n;
        for (std::size_t i = 0; i < n; ++i) out[i * s + b] = plane[i];
    }
}

template <class U>
U byteswap(U v) {
    if constexpr (sizeof(U) == 2) return __builtin_bswap16(v);
    if constexpr (sizeof(U) == 4) return __builtin_bswap32(v);
    if constexpr (sizeof(U) == 8) return __builtin_bswap64(v);
    return v;
}

template <std::size_t N>
struct BitsOf;
template <>
struct BitsOf<1> {
    using type = std::uint8_t;
};
template <>
struct BitsOf<2> {
    using type = std::uint16_t;
};
template <>
struct BitsOf<4> {
    using type = std::uint32_t;
};
template <>
struct BitsOf<8> {
    using type = std::uint64_t;
};

template <class T>
void widen(const std::uint8_t* in, std::size_t n, double* out, bool big_endian) {
    using Bits = typename BitsOf<sizeof(T)>::type;
    if (!big_endian) {
        for (std::size_t i = 0; i < n; ++i) {
            T v;
            std::memcpy(&v, in + i * sizeof(T), sizeof(T));
            out[i] = static_cast<double>(v);
        }
        return;
    }
    for (std::size_t i = 0; i < n; ++i) {
        Bits bits;
        std::memcpy(&bits, in + i * sizeof(T), sizeof(T));
        out[i] = static_cast<double>(std::bit_cast<T>(byteswap(bits)));
    }
}

// Where one chunk's elements go: the destination's sizes, the chunk's sizes and the chunk's
// first index along each of those dimensions.
struct Placement {
    std::span<const std::uint64_t> dest_dims;
    std::span<const std::uint64_t> chunk_dims;
    std::span<const std::uint64_t> offsets;
};

bool spans_whole(const Placement& p) {
    for (std::size_t i = 0; i < p.dest_dims.size(); ++i) {
        if (p.offsets[i] != 0 || p.chunk_dims[i] != p.dest_dims[i]) return false;
    }
    return true;
}

// Copies the chunk elements from element `first` of the decoded bytes that fall inside the
// destination, one contiguous run of the innermost dimension at a time. Elements that lie
// outside the destination, or beyond the end of the decoded bytes, are dropped.
void place_elements(std::span<const std::uint8_t> src, std::uint64_t first,
                    std::span<std::uint8_t> dest, const Placement& p, std::size_t es) {
    std::size_t r = p.dest_dims.size();
    if (r == 0) return;
    std::vector<std::uint64_t> d(p.dest_dims.begin(), p.dest_dims.end());
    std::vector<std::uint64_t> c(p.chunk_dims.begin(), p.chunk_dims.begin() + r);
    std::vector<std::uint64_t> o(p.offsets.begin(), p.offsets.begin() + r);
    std::vector<std::uint64_t> n(r);  // elements inside the destination along each dimension
    for (std::size_t i = 0; i < r; ++i) {
        if (o[i] >= d[i]) return;
        n[i] = std::min(c[i], d[i] - o[i]);
    }
    // Trailing dimensions that the chunk spans whole join the runs of the one before them.
    while (r > 1 && c[r - 1] == d[r - 1] && o[r - 1] == 0) {
        c[r - 2] *= c[r - 1];
        o[r - 2] *= d[r - 1];
        n[r - 2] *= d[r - 1];
        d[r - 2] *= d[r - 1];
        --r;
    }
    std::vector<std::uint64_t> k(r, 1), s(r, 1);  // strides of the chunk and the destination
    for (std::size_t i = r - 1; i-- > 0;) {
        k[i] = k[i + 1] * c[i + 1];
        s[i] = s[i + 1] * d[i + 1];
    }
    std::uint64_t from = first;
    std::uint64_t to = 0;
    for (std::size_t i = 0; i < r; ++i) to += o[i] * s[i];

    const std::uint64_t run = n[r - 1];
    const std::uint64_t available = src.size() / es;
    std::vector<std::uint64_t> index(r, 0);
    for (;;) {
        if (from >= available) return;
        const std::uint64_t count = std::min(run, available - from);
        require((to + count) * es <= dest.size(), "chunk run outside its destination");
        std::memcpy(dest.data() + to * es, src.data() + from * es, count * es);
        if (count < run) return;  // later runs start further into the decoded bytes
        std::size_t i = r - 1;
        for (;;) {
            if (i == 0) return;
            --i;
            ++index[i];
            from += k[i];
            to += s[i];
            if (index[i] < n[i]) break;
            from -= index[i] * k[i];
            to -= index[i] * s[i];
            index[i] = 0;
        }
    }
}

// A result buffer that chunks are placed into; zero-filled when first needed, or taken over
// from a decoded chunk that is exactly the result.
class Assembly {
public:
    explicit Assembly(std::uint64_t size) : size_(size) {}

    void place(Bytes& decoded, std::uint64_t first, const Placement& p, std::size_t es) {
        if (first == 0 && decoded.size() >= size_ && spans_whole(p)) {
            decoded.resize(size_);
            bytes_ = std::move(decoded);
            allocated_ = true;
            return;
        }
        allocate();
        place_elements(decoded, first, bytes_, p, es);
    }

    Bytes take() {
        allocate();
        return std::move(bytes_);
    }

private:
    void allocate() {
        if (!allocated_) bytes_.assign(size_, 0);
        allocated_ = true;
    }

    std::uint64_t size_;
    Bytes bytes_;
    bool allocated_ = false;
};

// A chunked dataset checked for reading: its chunk sizes along its dimensions and the size
// of one unfiltered chunk.
struct ChunkGeometry {
    std::vector<std::uint64_t> chunk_dims;
    std::uint64_t expected_bytes;
};

Result<ChunkGeometry> chunk_geometry(const RandomAccessFile& file, const std::string& name,
                                     const DatasetInfo& info, const Chunked& chunked) {
    const std::size_t rank = info.dims.size();
    if (chunked.chunk_dims.size() < rank) {
        return CoreError::NetCdf("dataset " + quoted(name) + " has " +
                                 std::to_string(chunked.chunk_dims.size()) + " chunk sizes for " +
                                 std::to_string(rank) + " dimensions");
    }
    if (chunked.key_rank < rank) {
        return CoreError::NetCdf("dataset " + quoted(name) + " has chunk keys of " +
                                 std::to_string(chunked.key_rank) + " offsets for " +
                                 std::to_string(rank) + " dimensions");
    }
    const std::vector<std::uint64_t> all(chunked.chunk_dims.begin(), chunked.chunk_dims.end());
    if (std::find(all.begin(), all.end(), 0) != all.end()) {
        return CoreError::NetCdf("dataset " + quoted(name) + " has a chunk size of 0");
    }
    const auto expected = checked_bytes(all, element_size(info.dtype));
    if (!expected || *expected > max_result_bytes(file)) {
        return CoreError::NetCdf("chunks of dataset " + quoted(name) + " are too large to read");
    }
    return ChunkGeometry{std::vector<std::uint64_t>(all.begin(), all.begin() + rank), *expected};
}

// The bytes of one chunk with its filters undone.
Result<Bytes> read_chunk(const RandomAccessFile& file, const DatasetInfo& info,
                         const ChunkGeometry& geometry, const ChunkRecord& record) {
    TAVREL_TRY(Bytes stored, file.read_at(record.address, record.stored_size));
    if (info.filters.empty() || record.filter_mask != 0) return stored;
    return decode_chunk(std::move(stored), info.filters, geometry.expected_bytes);
}

Result<std::vector<ChunkRecord>> chunk_records(const RandomAccessFile& file,
                                               const Chunked& chunked) {
    std::vector<ChunkRecord> records;
    TAVREL_CHECK(collect_chunks(file, chunked.btree_address, chunked.key_rank, records));
    return records;
}

// Elements [first, first + count) of n shuffled elements, widened.
template <class T, class P>
void widen_planes(const std::uint8_t* data, std::size_t n, std::size_t first, std::size_t count,
                  double* out) {
    const P planes(data + first, n);
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = static_cast<double>(std::bit_cast<T>(planes[i]));
    }
}

// The little-endian element types whose byte planes are converted without unshuffling.
bool planar(const DatasetInfo& info) {
    switch (info.dtype) {
        case Dtype::F32:
        case Dtype::I32:
        case Dtype::U32:
        case Dtype::F64:
        case Dtype::I64:
        case Dtype::U64:
            return !info.big_endian;
        default:
            return false;
    }
}

// Elements [first, first + out.size()) of the byte planes, widened into out.
void widen_planes_into(std::span<const std::uint8_t> planes, std::size_t first, Dtype dtype,
                       std::span<double> out) {
    const std::size_t n = planes.size() / element_size(dtype);
    const std::size_t count = out.size();
    require(dtype == Dtype::F32 || dtype == Dtype::I32 || dtype == Dtype::U32 ||
                dtype == Dtype::F64 || dtype == Dtype::I64 || dtype == Dtype::U64,
            "byte planes of an element type that is not planar");
    element_loop(count, [&](std::size_t begin, std::size_t end) {
        const std::size_t from = first + begin, m = end - begin;
        double* to = out.data() + begin;
        switch (dtype) {
            case Dtype::F32:
                widen_planes<float, Planes4>(planes.data(), n, from, m, to);
                break;
            case Dtype::I32:
                widen_planes<std::int32_t, Planes4>(planes.data(), n, from, m, to);
                break;
            case Dtype::U32:
                widen_planes<std::uint32_t, Planes4>(planes.data(), n, from, m, to);
                break;
            case Dtype::F64:
                widen_planes<double, Planes8>(planes.data(), n, from, m, to);
                break;
            case Dtype::I64:
                widen_planes<std::int64_t, Planes8>(planes.data(), n, from, m, to);
                break;
            case Dtype::U64:
                widen_planes<std::uint64_t, Planes8>(planes.data(), n, from, m, to);
                break;
            default:
                break;  // refused above
        }
    });
}

// A time slice that one chunk holds whole goes from the inflated bytes straight to float64:
// no unshuffled copy of the chunk and no slab buffer. Nothing when the chunk is not of that
// kind, or its bytes are not exactly the chunk's size.
Result<std::optional<std::vector<double>>> direct_slab(
    const RandomAccessFile& file, const DatasetInfo& info, const ChunkGeometry& geometry,
    const ChunkRecord& record, std::uint64_t first, std::uint64_t count, Bytes& decoded) {
    const std::size_t es = element_size(info.dtype);
    const std::span<const FilterSpec> filters(info.filters);
    const bool planes = record.filter_mask == 0 && !filters.empty() &&
                        filters.front().kind == FilterKind::Shuffle &&
                        filters.front().param == es && planar(info);
    if (!planes) {
        TAVREL_TRY(decoded, read_chunk(file, info, geometry, record));
        if (decoded.size() < (first + count) * es) return std::optional<std::vector<double>>{};
        const auto slab = std::span<const std::uint8_t>(decoded).subspan(first * es, count * es);
        return std::optional(elements_to_f64(slab, info.dtype, info.big_endian));
    }
    // The result's pages are faulted in on a second worker while this one inflates: for a large
    // slice that costs about half as long as the inflating, and would otherwise follow it.
    std::optional<Result<Bytes>> inflated;
    std::vector<double> out;
    detail::run_pieces(2, [&](std::size_t begin, std::size_t end) {
        for (std::size_t task = begin; task < end; ++task) {
            if (task == 1) {
                out = field_buffer(count);
                continue;
            }
            auto stored = file.read_at(record.address, record.stored_size);
            inflated = stored.ok() ? decode_chunk(std::move(stored).value(), filters.subspan(1),
                                                  geometry.expected_bytes)
                                   : Result<Bytes>(std::move(stored).error());
        }
    });
    TAVREL_TRY(decoded, std::move(*inflated));
    if (decoded.size() != geometry.expected_bytes) {
        decoded = unshuffle(decoded, es);
        return std::optional<std::vector<double>>{};
    }
    widen_planes_into(decoded, first, info.dtype, out);
    return std::optional(std::move(out));
}

// Index t of the first dimension of a chunked dataset of rank 2 or more, as float64.
Result<std::vector<double>> read_chunked_slab(const RandomAccessFile& file, const std::string& name,
                                              const DatasetInfo& info, const Chunked& chunked,
                                              std::uint64_t t) {
    const std::size_t es = element_size(info.dtype);
    const std::span<const std::uint64_t> inner_dims(info.dims.data() + 1, info.dims.size() - 1);
    if (chunked.btree_address == UNDEFINED_ADDRESS) {
        TAVREL_TRY(std::uint64_t slab_bytes, result_bytes(file, name, inner_dims, es, false));
        return field_buffer(slab_bytes / es);
    }
    TAVREL_TRY(ChunkGeometry geometry, chunk_geometry(file, name, info, chunked));
    TAVREL_TRY(std::uint64_t slab_bytes, result_bytes(file, name, inner_dims, es));
    TAVREL_TRY(std::vector<ChunkRecord> records, chunk_records(file, chunked));

    const std::span<const std::uint64_t> inner_chunk(geometry.chunk_dims.data() + 1,
                                                     geometry.chunk_dims.size() - 1);
    std::uint64_t chunk_slab = 1;  // elements of one first-dimension index of a chunk
    for (const std::uint64_t c : inner_chunk) chunk_slab *= c;
    std::vector<const ChunkRecord*> covering;
    for (const ChunkRecord& record : records) {
        const std::uint64_t o0 = record.offsets[0];
        if (record.address != UNDEFINED_ADDRESS && t >= o0 && t - o0 < geometry.chunk_dims[0]) {
            covering.push_back(&record);
        }
    }
    auto placement = [&](const ChunkRecord& record) {
        return Placement{inner_dims, inner_chunk,
                         std::span<const std::uint64_t>(record.offsets).subspan(1)};
    };

    Assembly slab(slab_bytes);
    for (const ChunkRecord* record : covering) {
        const std::uint64_t first = (t - record->offsets[0]) * chunk_slab;
        Bytes decoded;
        if (covering.size() == 1 && spans_whole(placement(*record))) {
            TAVREL_TRY(auto direct,
                       direct_slab(file, info, geometry, *record, first, slab_bytes / es, decoded));
            if (direct) return std::move(*direct);
        } else {
            TAVREL_TRY(decoded, read_chunk(file, info, geometry, *record));
        }
        slab.place(decoded, first, placement(*record), es);
    }
    return elements_to_f64(slab.take(), info.dtype, info.big_endian);
}

// The whole of a chunked dataset.
Result<Bytes> read_chunked_dataset(const RandomAccessFile& file, const std::string& name,
                                   const DatasetInfo& info, const Chunked& chunked) {
    const std::size_t es = element_size(info.dtype);
    if (chunked.btree_address == UNDEFINED_ADDRESS) return never_written(file, name, info);
    TAVREL_TRY(ChunkGeometry geometry, chunk_geometry(file, name, info, chunked));
    TAVREL_TRY(std::uint64_t total_bytes, result_bytes(file, name, info.dims, es));
    if (info.dims.empty()) return Bytes(total_bytes, 0);  // a scalar places nothing
    TAVREL_TRY(std::vector<ChunkRecord> records, chunk_records(file, chunked));

    Assembly whole(total_bytes);
    for (const ChunkRecord& record : records) {
        if (record.address == UNDEFINED_ADDRESS) continue;
        TAVREL_TRY(Bytes decoded, read_chunk(file, info, geometry, record));
        const Placement p{info.dims, geometry.chunk_dims, record.offsets};
        whole.place(decoded, 0, p, es);
    }
    return whole.take();
}

// Index t of the first dimension of data kept in the file as one block, or in the layout.
Result<Bytes> read_block_slab(const RandomAccessFile& file, const std::string& name,
                              const DatasetInfo& info, const DataLayout& layout, std::uint64_t t) {
    const std::size_t es = element_size(info.dtype);
    const std::span<const std::uint64_t> inner_dims(info.dims.data() + 1, info.dims.size() - 1);
    const auto* block = std::get_if<Contiguous>(&layout);
    if (block && !allocated(*block)) {
        TAVREL_TRY(std::uint64_t slab_bytes, result_bytes(file, name, inner_dims, es, false));
        return Bytes(slab_bytes, 0);
    }
    const auto slab_bytes = checked_bytes(inner_dims, es);
    if (!slab_bytes) return too_large(name);
    TAVREL_CHECK(check_memory(name, *slab_bytes / es, es));
    const auto skip = checked_mul(t, *slab_bytes);
    if (!block) {
        const auto& data = std::get<Compact>(layout).data;
        if (!skip || !fits(*skip, *slab_bytes, data.size())) {
            return CoreError::NetCdf("compact data of dataset " + quoted(name) +
                                     " is shorter than its shape");
        }
        return Bytes(data.begin() + *skip, data.begin() + *skip + *slab_bytes);
    }
    if (!skip || *skip > UNDEFINED_ADDRESS - block->address) {
        return CoreError::NetCdf("failed to fill whole buffer");
    }
    // The file holds the slab or the read is refused before any memory is claimed.
    return file.read_at(block->address + *skip, *slab_bytes);
}

}  // namespace

Result<void> collect_chunks(const RandomAccessFile& file, std::uint64_t node_address,
                            std::uint8_t key_rank, std::vector<ChunkRecord>& out) {
    ChunkTreeWalk walk{file, key_rank, out, {}};
    return walk.visit(node_address, 0);
}

Bytes unshuffle(std::span<const std::uint8_t> data, std::size_t element_size) {
    Bytes out(data.begin(), data.end());  // the bytes of a trailing partial element stay put
    // A damaged file can give an element size far beyond the chunk: there is no whole element
    // to reorder then, and a pass per byte of that size would run for billions of steps.
    if (element_size <= 1 || element_size > data.size()) return out;
    const std::size_t n = data.size() / element_size;
    switch (element_size) {
        case 4:
            unshuffle_fixed<Planes4>(data.data(), n, out.data());
            break;
        case 8:
            unshuffle_fixed<Planes8>(data.data(), n, out.data());
            break;
        default:
            unshuffle_any(data.data(), n, element_size, out.data());
            break;
    }
    return out;
}

Result<Bytes> decode_chunk(Bytes stored, std::span<const FilterSpec> filters,
                           std::size_t expected_size) {
    Bytes data = std::move(stored);
    for (auto filter = filters.rbegin(); filter != filters.rend(); ++filter) {
        if (filter->kind == FilterKind::Deflate) {
            const std::uint64_t growth_cap =
                expected_size > (UNDEFINED_ADDRESS - kInflateAllowance) / 2
                    ? UNDEFINED_ADDRESS
                    : 2 * std::uint64_t{expected_size} + kInflateAllowance;
            const std::uint64_t limit = std::min(growth_cap, max_inflated_size(data.size()));
            const std::uint64_t initial = std::min<std::uint64_t>(expected_size, limit);
            TAVREL_TRY(data, inflate_zlib(data, initial, limit));
        } else if (filter->kind == FilterKind::Fletcher32) {
            if (data.size() >= 4) data.resize(data.size() - 4);
        } else if (filter->param > 1 && !data.empty()) {
            data = unshuffle(data, filter->param);
        }
    }
    return data;
}

std::vector<double> elements_to_f64(std::span<const std::uint8_t> bytes, Dtype dtype,
                                    bool big_endian) {
    const std::size_t es = element_size(dtype);
    const std::size_t n = bytes.size() / es;
    std::vector<double> out = field_buffer(n);
    element_loop(n, [&](std::size_t begin, std::size_t end) {
        const std::uint8_t* in = bytes.data() + begin * es;
        const std::size_t m = end - begin;
        double* to = out.data() + begin;
        switch (dtype) {
            case Dtype::F32:
                widen<float>(in, m, to, big_endian);
                break;
            case Dtype::F64:
                widen<double>(in, m, to, big_endian);
                break;
            case Dtype::I8:
                widen<std::int8_t>(in, m, to, false);
                break;
            case Dtype::U8:
                widen<std::uint8_t>(in, m, to, false);
                break;
            case Dtype::I16:
                widen<std::int16_t>(in, m, to, big_endian);
                break;
            case Dtype::U16:
                widen<std::uint16_t>(in, m, to, big_endian);
                break;
            case Dtype::I32:
                widen<std::int32_t>(in, m, to, big_endian);
                break;
            case Dtype::U32:
                widen<std::uint32_t>(in, m, to, big_endian);
                break;
            case Dtype::I64:
                widen<std::int64_t>(in, m, to, big_endian);
                break;
            case Dtype::U64:
                widen<std::uint64_t>(in, m, to, big_endian);
                break;
        }
    });
    return out;
}

Result<Bytes> Hdf5Reader::read_dataset_bytes(const std::string& name,
                                             const DatasetInfo& info) const {
    TAVREL_CHECK(check_readable(name, info));
    if (const auto* chunked = std::get_if<Chunked>(&info.layout)) {
        return read_chunked_dataset(file_, name, info, *chunked);
    }
    if (const auto* compact = std::get_if<Compact>(&info.layout)) {
        return Bytes(compact->data.begin(), compact->data.end());
    }
    const auto& block = std::get<Contiguous>(info.layout);
    if (!allocated(block)) return never_written(file_, name, info);
    TAVREL_CHECK(
        check_memory(name, block.size / element_size(info.dtype), element_size(info.dtype)));
    return file_.read_at(block.address, block.size);
}

Result<std::vector<double>> Hdf5Reader::read_time_slice_f64(const std::string& name,
                                                            std::uint64_t t) const {
    TAVREL_TRY(DatasetInfo info, dataset_info(name));
    TAVREL_TRY(bool timed, has_time_axis(name));
    if (!timed) return read_dataset_f64(name);
    if (t >= info.dims[0]) {
        return CoreError::NetCdf("time_index " + std::to_string(t) + " out of range for shape " +
                                 dims_list(info.dims));
    }
    TAVREL_CHECK(check_readable(name, info));
    TAVREL_CHECK(check_packing(info));
    std::vector<double> values;
    if (const auto* chunked = std::get_if<Chunked>(&info.layout)) {
        TAVREL_TRY(values, read_chunked_slab(file_, name, info, *chunked, t));
    } else {
        TAVREL_TRY(Bytes slab, read_block_slab(file_, name, info, info.layout, t));
        values = elements_to_f64(slab, info.dtype, info.big_endian);
    }
    unpack(values, info);
    return values;
}

Result<std::vector<double>> Hdf5Reader::read_dataset_f64(const std::string& name) const {
    TAVREL_TRY(DatasetInfo info, dataset_info(name));
    TAVREL_CHECK(check_packing(info));
    TAVREL_TRY(Bytes bytes, read_dataset_bytes(name, info));
    std::vector<double> values = elements_to_f64(bytes, info.dtype, info.big_endian);
    unpack(values, info);
    return values;
}

Result<Bytes> Hdf5Reader::read_raw_bytes(const std::string& name) const {
    TAVREL_TRY(DatasetInfo info, dataset_info(name));
    return read_dataset_bytes(name, info);
}

}  // namespace tavrel::hdf5
