// Inflating one zlib-format stream (RFC 1950 header, deflate data, Adler-32 trailer).
#pragma once

#include <cstddef>
#include <span>

#include "hdf5_reader/frame.hpp"

namespace tavrel::hdf5 {

// The most bytes that `n` bytes of deflate data can inflate to: a match of 258 bytes costs at
// least two bits, so no stream expands by more than 1032 times, plus a small allowance.
inline std::uint64_t max_inflated_size(std::uint64_t n) { return n * 1032 + 1024; }

// Inflates the stream at the start of `input`; bytes after its end are ignored. The output
// starts with room for `initial` bytes and grows as the stream needs, but never past `limit`
// bytes: a stream that inflates to more is refused.
Result<Bytes> inflate_zlib(std::span<const std::uint8_t> input, std::size_t initial,
                           std::size_t limit);

}  // namespace tavrel::hdf5
