// Text helpers shared by the reader and the dataset model: lossy UTF-8 decoding,
// full Unicode case mapping and the formatting of addresses, byte lists and shapes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

// Bytes as UTF-8 text, each invalid sequence (maximal subpart) replaced by U+FFFD.
std::string utf8_lossy(std::span<const std::uint8_t> bytes);

// Full Unicode case mappings of the root locale (one code point may map to several).
std::string to_lower_full(std::string_view text);
std::string to_upper_full(std::string_view text);

// Removes Unicode White_Space from both ends.
std::string trim_unicode_space(std::string_view text);

// Lower-case hexadecimal without leading zeros, as in "0x{}".
std::string hex(std::uint64_t value);
// "[84, 82, 69, 69]"
std::string byte_list(std::span<const std::uint8_t> bytes);
// "[3, 40, 99, 100]"
std::string dims_list(std::span<const std::uint64_t> dims);

}  // namespace tavrel

namespace tavrel {

// The shortest decimal text that reads back to the same float64, without an exponent and
// without a fractional part for whole numbers: 25.0 -> "25", 0.5 -> "0.5", 1e21 -> "1" and 21
// zeros.
std::string shortest_decimal(double value);

}  // namespace tavrel
