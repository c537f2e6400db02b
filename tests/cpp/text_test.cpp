/*
 * Checks the helpers in text.hpp on fixed inputs: lossy UTF-8 decoding, full Unicode case mapping,
 * Unicode-space trimming, and hex and list formatting.
 */
#include <gtest/gtest.h>

#include "text.hpp"

namespace tavrel {
namespace {

// Takes a brace list so each case can write raw bytes, including invalid UTF-8.
std::string lossy(std::initializer_list<std::uint8_t> bytes) {
    std::vector<std::uint8_t> v(bytes);
    return utf8_lossy(v);
}

// The strings are split because "b" and "e" are hex digits that would otherwise extend the
// preceding \x escape.
TEST(Text, LossyUtf8ReplacesEachMaximalSubpart) {
    EXPECT_EQ(lossy({'a', 0xFF, 'b'}),
              "a\xEF\xBF\xBD"
              "b");
    // A truncated three-byte sequence is one replacement, not two.
    EXPECT_EQ(lossy({0xE2, 0x82, 'x'}),
              "\xEF\xBF\xBD"
              "x");
    EXPECT_EQ(lossy({0xC3, 0xA9}), "\xC3\xA9");
}

TEST(Text, FullCaseMapping) {
    EXPECT_EQ(to_lower_full("SBCape"), "sbcape");
    // Full mapping folds the Kelvin sign to ASCII k.
    EXPECT_EQ(to_lower_full("t\xE2\x84\xAA"), "tk");  // KELVIN SIGN
    // The sharp s expands to two letters.
    EXPECT_EQ(to_upper_full("stra\xC3\x9F"
                            "e"),
              "STRASSE");
}

TEST(Text, TrimsUnicodeSpaceOnly) {
    EXPECT_EQ(trim_unicode_space(" \t hPa\xE2\x80\x83 "), "hPa");  // EM SPACE
    EXPECT_EQ(trim_unicode_space("m  s-1"), "m  s-1");
    EXPECT_EQ(trim_unicode_space("   "), "");
}

TEST(Text, Formatting) {
    EXPECT_EQ(hex(0x1A2b), "1a2b");
    EXPECT_EQ(hex(0), "0");
    const std::uint8_t sig[] = {84, 82, 69, 69};
    EXPECT_EQ(byte_list(sig), "[84, 82, 69, 69]");
    const std::uint64_t dims[] = {3, 40, 99, 100};
    EXPECT_EQ(dims_list(dims), "[3, 40, 99, 100]");
}

}  // namespace
}  // namespace tavrel
