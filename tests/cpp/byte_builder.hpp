// Hand-made bytes of reader structures, for the damaged files that no library writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrel::test {

class ByteBuilder {
public:
    std::size_t size() const { return bytes_.size(); }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

    ByteBuilder& u8(std::uint64_t v) { return le(v, 1); }
    ByteBuilder& u16(std::uint64_t v) { return le(v, 2); }
    ByteBuilder& u32(std::uint64_t v) { return le(v, 4); }
    ByteBuilder& u64(std::uint64_t v) { return le(v, 8); }
    ByteBuilder& le(std::uint64_t v, std::size_t width) {
        for (std::size_t i = 0; i < width; ++i)
            bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    ByteBuilder& text(const std::string& s) {
        bytes_.insert(bytes_.end(), s.begin(), s.end());
        return *this;
    }
    ByteBuilder& raw(const std::vector<std::uint8_t>& b) {
        bytes_.insert(bytes_.end(), b.begin(), b.end());
        return *this;
    }
    ByteBuilder& zeros(std::size_t n) {
        bytes_.insert(bytes_.end(), n, 0);
        return *this;
    }
    // Pads with zeros up to the absolute offset.
    ByteBuilder& to(std::size_t offset) {
        if (bytes_.size() < offset) bytes_.resize(offset, 0);
        return *this;
    }
    // Overwrites `width` bytes at the offset.
    ByteBuilder& patch(std::size_t offset, std::uint64_t v, std::size_t width) {
        to(offset + width);
        for (std::size_t i = 0; i < width; ++i)
            bytes_[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
        return *this;
    }

private:
    std::vector<std::uint8_t> bytes_;
};

// Overwrites `width` little-endian bytes of a file image.
inline void patch_le(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint64_t v,
                     std::size_t width) {
    for (std::size_t i = 0; i < width; ++i)
        bytes.at(offset + i) = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace tavrel::test
