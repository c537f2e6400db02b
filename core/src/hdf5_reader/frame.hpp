// The reader's frame: positioned little-endian reads of a read-only file, and the
// bounds-checked decoding of little-endian fields from bytes already in memory.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "buffers.hpp"
#include "error.hpp"

namespace tavrel::hdf5 {

using Bytes = std::vector<std::uint8_t, tavrel::BufferAllocator<std::uint8_t>>;

// The address with all 64 bits set names nothing.
inline constexpr std::uint64_t UNDEFINED_ADDRESS = 0xFFFFFFFFFFFFFFFFull;

// A file opened read-only. Reads are positioned (pread), so concurrent readers never
// share a file position and need no lock.
class RandomAccessFile {
public:
    static Result<RandomAccessFile> open(const std::string& path);

    RandomAccessFile(RandomAccessFile&& other) noexcept;
    RandomAccessFile& operator=(RandomAccessFile&& other) noexcept;
    RandomAccessFile(const RandomAccessFile&) = delete;
    RandomAccessFile& operator=(const RandomAccessFile&) = delete;
    ~RandomAccessFile();

    // Size of the file when it was opened; no read reaches past it.
    std::uint64_t size() const { return size_; }

    // Exactly n bytes at the absolute offset. A request that reaches past the end of the
    // file is refused before any memory is claimed.
    Result<Bytes> read_at(std::uint64_t offset, std::uint64_t n) const;
    // Fills the whole of out from the offset, with the same checks.
    Result<void> read_into(std::uint64_t offset, std::span<std::uint8_t> out) const;

    Result<std::uint8_t> read_u8_at(std::uint64_t offset) const;
    Result<std::uint16_t> read_u16_at(std::uint64_t offset) const;
    Result<std::uint32_t> read_u32_at(std::uint64_t offset) const;
    Result<std::uint64_t> read_u64_at(std::uint64_t offset) const;

    // Positioned reads made so far, for tests and benchmarks of the read pattern.
    std::uint64_t read_count() const { return reads_->load(std::memory_order_relaxed); }

private:
    RandomAccessFile(int fd, std::uint64_t size)
        : fd_(fd), size_(size), reads_(std::make_unique<std::atomic<std::uint64_t>>(0)) {}
    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::unique_ptr<std::atomic<std::uint64_t>> reads_;
};

// An unsigned little-endian integer of `width` bytes (at most 8) at p.
inline std::uint64_t load_le(const std::uint8_t* p, std::size_t width) {
    std::uint64_t v = 0;
    for (std::size_t i = width; i-- > 0;) v = (v << 8) | p[i];
    return v;
}

// True when [offset, offset + n) lies inside a buffer of `size` bytes, without wrapping.
inline bool fits(std::uint64_t offset, std::uint64_t n, std::uint64_t size) {
    return offset <= size && n <= size - offset;
}

// Little-endian fields of an in-memory block; a field outside the block is "absent".
class ByteView {
public:
    ByteView(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::size_t size() const { return bytes_.size(); }
    const std::uint8_t* data() const { return bytes_.data(); }
    bool has(std::uint64_t offset, std::uint64_t n) const { return fits(offset, n, bytes_.size()); }
    // Callers check has() first; an unchecked field is an internal fault, not a read outside.
    std::uint64_t le(std::uint64_t offset, std::size_t width) const {
        require(has(offset, width), "field outside its block");
        return load_le(bytes_.data() + offset, width);
    }
    std::uint8_t u8(std::uint64_t o) const { return static_cast<std::uint8_t>(le(o, 1)); }
    std::uint16_t u16(std::uint64_t o) const { return static_cast<std::uint16_t>(le(o, 2)); }
    std::uint32_t u32(std::uint64_t o) const { return static_cast<std::uint32_t>(le(o, 4)); }
    std::uint64_t u64(std::uint64_t o) const { return le(o, 8); }
    std::span<const std::uint8_t> sub(std::uint64_t offset, std::uint64_t n) const {
        require(has(offset, n), "range outside its block");
        return bytes_.subspan(offset, n);
    }

private:
    std::span<const std::uint8_t> bytes_;
};

// True when the four bytes are the signature text, e.g. "TREE".
inline bool is_signature(std::span<const std::uint8_t> bytes, const char (&sig)[5]) {
    return bytes.size() >= 4 && bytes[0] == std::uint8_t(sig[0]) &&
           bytes[1] == std::uint8_t(sig[1]) && bytes[2] == std::uint8_t(sig[2]) &&
           bytes[3] == std::uint8_t(sig[3]);
}

}  // namespace tavrel::hdf5
