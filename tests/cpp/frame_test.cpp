/*
 * Tests RandomAccessFile, the positioned byte reader, and what it does in each case. Integers are
 * read little-endian at any offset, with no alignment needed. A zero-length read succeeds even
 * past the end. A read that cannot be filled fails as a NetCDF-kind error, and so does an open of
 * a missing path or of a path holding a NUL byte. Four threads sharing one open file must each get
 * the bytes at their own offsets.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "hdf5_reader/frame.hpp"
#include "support.hpp"

namespace tavrel::hdf5 {
namespace {

TEST(Frame, ReadsExactBytesAndLittleEndianFields) {
    test::ScratchFile f({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09});
    auto file = RandomAccessFile::open(f.path());
    ASSERT_TRUE(file.ok());
    // Bytes 01 02 at offset 0 read low byte first as 0x0201; offset 1 shows that reads need no
    // alignment.
    EXPECT_EQ(file.value().read_u16_at(0).value(), 0x0201);
    EXPECT_EQ(file.value().read_u32_at(1).value(), 0x05040302u);
    EXPECT_EQ(file.value().read_u64_at(1).value(), 0x0908070605040302ull);
    EXPECT_EQ(file.value().read_at(3, 0).value().size(), 0u);
    // A zero-length read succeeds even at offset 100, beyond the 9-byte file.
    EXPECT_EQ(file.value().read_at(100, 0).value().size(), 0u);
}

TEST(Frame, ReadPastTheEndFailsBeforeAllocating) {
    test::ScratchFile f({1, 2, 3});
    auto file = RandomAccessFile::open(f.path());
    ASSERT_TRUE(file.ok());
    for (auto [offset, n] :
         {std::pair<std::uint64_t, std::uint64_t>{2, 2}, {0, 1ull << 62}, {5, 1}}) {
        auto r = file.value().read_at(offset, n);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().display(), "NetCDF error: failed to fill whole buffer");
    }
    // UNDEFINED_ADDRESS is refused with a NetCDF-kind error rather than read.
    auto undefined = file.value().read_u8_at(UNDEFINED_ADDRESS);
    ASSERT_FALSE(undefined.ok());
    EXPECT_EQ(undefined.error().kind(), CoreError::Kind::NetCdf);
}

TEST(Frame, MissingFileIsAnIoError) {
    auto r = RandomAccessFile::open("/nonexistent/file.nc");
    ASSERT_FALSE(r.ok());
    // The message carries the operating system's error text and its number.
    EXPECT_EQ(r.error().display(), "NetCDF error: No such file or directory (os error 2)");
}

TEST(Frame, ConcurrentReadsReturnTheirOwnBytes) {
    std::vector<std::uint8_t> bytes(1 << 16);
    // Each byte is its index times 7, cut to 8 bits, so windows at different offsets differ and a
    // read from the wrong offset shows up.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    test::ScratchFile f(bytes);
    auto file = RandomAccessFile::open(f.path()).value();
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // Thread t starts at offset t and steps by 997, so the four threads read interleaved
            // windows; off + 16 keeps each window inside the 65536 bytes.
            for (std::uint64_t off = t; off + 16 < bytes.size(); off += 997) {
                auto r = file.read_at(off, 16).value();
                if (!std::equal(r.begin(), r.end(),
                                bytes.begin() + static_cast<std::ptrdiff_t>(off)))
                    ++wrong;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace tavrel::hdf5

namespace tavrel::hdf5 {
namespace {

TEST(Frame, PathWithANulByteIsRefused) {
    test::ScratchFile f({1, 2, 3});
    // Building the std::string with an explicit length of 5 keeps the NUL, where a C string would
    // end at it.
    auto r = RandomAccessFile::open(f.path() + std::string("\0.bak", 5));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), "NetCDF error: file name contained an unexpected NUL byte");
}

}  // namespace
}  // namespace tavrel::hdf5
