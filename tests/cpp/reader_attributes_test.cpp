// Attribute messages: their three layouts, the numeric first element and the messages that
// are skipped. Whole files of attributes are checked in reader_groups_test.cpp.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "byte_builder.hpp"
#include "hdf5_reader/attributes.hpp"

namespace tavrel::hdf5 {
namespace {

using test::ByteBuilder;
using Bytes8 = std::vector<std::uint8_t>;

// Datatype messages as the writing library encodes them.
const Bytes8 kF64 = {0x11, 0x20, 0x3F, 0x00, 8, 0,  0,    0,    0, 0,
                     64,   0,    52,   11,   0, 52, 0xFF, 0x03, 0, 0};
const Bytes8 kF64BigEndian = {0x11, 0x21, 0x3F, 0x00, 8, 0,  0,    0,    0, 0,
                              64,   0,    52,   11,   0, 52, 0xFF, 0x03, 0, 0};
const Bytes8 kF32 = {0x11, 0x20, 0x1F, 0x00, 4, 0, 0, 0, 0, 0, 32, 0, 23, 8, 0, 23, 0x7F, 0, 0, 0};
const Bytes8 kI32 = {0x10, 0x08, 0x00, 0x00, 4, 0, 0, 0, 0, 0, 32, 0};
const Bytes8 kI32BigEndian = {0x10, 0x09, 0x00, 0x00, 4, 0, 0, 0, 0, 0, 32, 0};
const Bytes8 kText = {0x13, 0x00, 0x00, 0x00, 1, 0, 0, 0};
const Bytes8 kScalar = {1, 0, 0, 0, 0, 0, 0, 0};

// The eight bytes of v in host memory order, used as the data of little-endian float64 attributes
// and appended to build multi-element arrays.
Bytes8 le_f64(double v) {
    Bytes8 b(8);
    std::memcpy(b.data(), &v, 8);
    return b;
}

// An attribute message of the version; version 1 pads each part to a multiple of 8.
Bytes8 attribute(int version, const std::string& name, const Bytes8& datatype, const Bytes8& data,
                 const Bytes8& dataspace = kScalar) {
    // The header is the version, a zero byte, then the sizes of name, datatype and dataspace.
    // Version 3 adds one more byte, so its header is 9 bytes against 8 for versions 1 and 2.
    ByteBuilder b;
    b.u8(version).u8(0).u16(name.size()).u16(datatype.size()).u16(dataspace.size());
    if (version == 3) b.u8(0);
    auto pad = [&] {
        // Rounds the size so far up to a multiple of 8, so 11 becomes 16. Versions 2 and 3 pack
        // the parts with no gap.
        if (version == 1) b.to((b.size() + 7) / 8 * 8);
    };
    b.text(name);
    pad();
    b.raw(datatype);
    pad();
    b.raw(dataspace);
    pad();
    b.raw(data);
    return b.bytes();
}

// Which numeric first element the parse should yield. Leaving all three empty means the attribute
// is found but has no numeric value.
struct Expect {
    std::optional<double> f64;
    std::optional<float> f32;
    std::optional<std::int32_t> i32;
};

// A refused message stops this helper at the first assertion. Otherwise the name and all three
// optionals are compared, so a value landing in the wrong member also fails; `what` labels each
// failure.
void expect_attr(const Bytes8& message, const std::string& name, Expect e,
                 const std::string& what) {
    auto got = parse_attribute_message(message);
    ASSERT_TRUE(got.has_value()) << what;
    EXPECT_EQ(got->first, name) << what;
    EXPECT_EQ(got->second.f64, e.f64) << what;
    EXPECT_EQ(got->second.f32, e.f32) << what;
    EXPECT_EQ(got->second.i32, e.i32) << what;
}

TEST(Attributes, ThreeLayoutsGiveTheSameValue) {
    for (int version : {1, 2, 3}) {
        // A name of size 3: datatype at 16 (version 1), 11 (version 2) or 12 (version 3).
        const auto message = attribute(version, std::string("DX\0", 3), kF64, le_f64(3000.0));
        // The header plus three name bytes is 8 + 3 = 11. Version 1 pads that to 16, version 2
        // leaves it at 11, and version 3 has 9 + 3 = 12. 0x11 is the first byte of kF64.
        const std::size_t datatype_at = version == 1 ? 16 : version == 2 ? 11 : 12;
        ASSERT_EQ(message[datatype_at], 0x11) << version;
        // The stored name ends in a NUL that the parse drops.
        expect_attr(message, "DX", {3000.0, {}, {}}, "version " + std::to_string(version));
    }
}

TEST(Attributes, FirstElementByTypeAndByteOrder) {
    const Bytes8 be_f64 = {0x3F, 0x54, 0x7A, 0xE1, 0x47, 0xAE, 0x14, 0x7B};  // 1.25e-3
    const Bytes8 be_f32 = {0xC2, 0x2A, 0x00, 0x00};                          // -42.5
    const Bytes8 be_i32 = {0xF8, 0xA4, 0x32, 0xEB};                          // -123456789
    // Two float64 elements, 2.5 then 9.0; only the first is expected back.
    Bytes8 array = le_f64(2.5);
    const Bytes8 second = le_f64(9.0);
    array.insert(array.end(), second.begin(), second.end());
    // Differs from kF32 only in its second byte, the same difference as between kF64 and
    // kF64BigEndian.
    const Bytes8 be_f32_type = {0x11, 0x21, 0x1F, 0x00, 4, 0,  0,    0, 0, 0,
                                32,   0,    23,   8,    0, 23, 0x7F, 0, 0, 0};
    // Trailing NULs are stripped from names. An invalid UTF-8 byte such as 0xFF comes back as the
    // three-byte replacement character.
    const std::vector<std::tuple<Bytes8, std::string, Expect>> cases = {
        {attribute(3, "F", kF32, {0x00, 0x80, 0x3B, 0x45}), "F", {{}, 3000.0f, {}}},
        {attribute(3, "I", kI32, {0xF9, 0xFF, 0xFF, 0xFF}), "I", {{}, {}, -7}},
        {attribute(3, "A", kF64, array), "A", {2.5, {}, {}}},
        {attribute(1, "B64", kF64BigEndian, be_f64), "B64", {1.25e-3, {}, {}}},
        {attribute(2, "B32", be_f32_type, be_f32), "B32", {{}, -42.5f, {}}},
        {attribute(3, "BI", kI32BigEndian, be_i32), "BI", {{}, {}, -123456789}},
        {attribute(3, "T", kText, {'a', 'b'}), "T", {}},  // found, not numeric
        {attribute(2, "T", kText, {}), "T", {}},          // no data needed when not numeric
        {attribute(3, std::string("Z\0\0\0", 4), kF64, le_f64(1.0)), "Z", {1.0, {}, {}}},
        {attribute(3, "N\xFF", kF64, le_f64(1.0)), "N\xEF\xBF\xBD", {1.0, {}, {}}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& [message, name, expect] = cases[i];
        expect_attr(message, name, expect, "case " + std::to_string(i));
    }
}

TEST(Attributes, UnusableMessagesAreSkipped) {
    // With an empty name, datatype and dataspace, a version 3 message is just its 9 header bytes.
    // Cutting it to 8 leaves it one byte short of its own header.
    Bytes8 v3_of_8 = attribute(3, "", {}, {}, {});
    v3_of_8.resize(8);
    // Drops the last n bytes of a copy.
    auto cut = [](Bytes8 b, std::size_t n) {
        b.resize(b.size() - n);
        return b;
    };
    // 8 header bytes, 2 of name, 20 of datatype, 8 of dataspace and 8 of data make 46. Cutting 7
    // leaves a single data byte.
    const Bytes8 full = attribute(2, "DX", kF64, le_f64(1.0));
    // In the last case the 2-byte name ends at 10 and is padded to 16, the datatype ends at 24,
    // and the 5-byte dataspace ends at 29 and is padded to 32. Cutting 3 leaves 29 bytes, so data
    // would start past the end.
    const std::vector<std::pair<Bytes8, const char*>> cases = {
        {{1, 0, 3, 0, 0}, "fewer than 6 bytes"},
        {{4, 0, 0, 0, 0, 0, 0, 0, 0}, "version 4"},
        {{2, 0, 0, 0, 0, 0, 0}, "fewer than 8 bytes"},
        {v3_of_8, "version 3 of exactly 8 bytes"},
        {cut(full, 7), "float64 with one data byte"},
        {cut(attribute(3, "I", kI32, {1, 0, 0, 0}), 1), "int32 with three data bytes"},
        {cut(attribute(2, "DX", kF64, {}), 1), "dataspace cut short"},
        {cut(attribute(2, "DX", kF64, {}, {}), 1), "datatype cut short"},
        {{2, 0, 9, 0, 0, 0, 0, 0, 'D', 'X'}, "name past the end"},
        // Version 1: the data would start at the next multiple of 8, past the end.
        {cut(attribute(1, "DX", kText, {}, {1, 0, 0, 0, 0}), 3), "padded data start past the end"},
    };
    for (const auto& [message, what] : cases)
        EXPECT_FALSE(parse_attribute_message(message).has_value()) << what;
}

}  // namespace
}  // namespace tavrel::hdf5
