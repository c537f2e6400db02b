/*
 * Inflates one zlib stream with libdeflate, which must be given its whole output buffer up front.
 * The buffer starts at the caller's estimate. Whenever libdeflate reports too little space, the
 * buffer grows and the whole stream is decompressed again, until the output fits or the buffer has
 * reached the caller's limit.
 */
#include "hdf5_reader/inflate.hpp"

#include <libdeflate.h>

#include <algorithm>
#include <memory>
#include <string>

namespace tavrel::hdf5 {

namespace {

// Frees the decompressor on every return path, including the error returns inside the loop.
struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};
using Decompressor = std::unique_ptr<libdeflate_decompressor, DecompressorDeleter>;

CoreError corrupt() { return CoreError::NetCdf("corrupt deflate stream"); }

}  // namespace

Result<Bytes> inflate_zlib(std::span<const std::uint8_t> input, std::size_t initial,
                           std::size_t limit) {
    Decompressor decompressor(libdeflate_alloc_decompressor());
    if (!decompressor) throw std::bad_alloc();
    // An estimate above the limit is clamped to it, so the first attempt already respects the
    // limit.
    std::size_t room = std::min(initial, limit);
    Bytes out;
    for (;;) {
        out.resize(room);
        std::size_t produced = 0;
        const libdeflate_result r = libdeflate_zlib_decompress(
            decompressor.get(), input.data(), input.size(), out.data(), out.size(), &produced);
        if (r == LIBDEFLATE_SUCCESS) {
            out.resize(produced);
            return out;
        }
        // Any other libdeflate result means the data itself is bad, and a larger buffer would not
        // help.
        if (r != LIBDEFLATE_INSUFFICIENT_SPACE) return corrupt();
        if (room >= limit) {
            return CoreError::NetCdf("deflate stream inflates to more than " +
                                     std::to_string(limit) + " bytes");
        }
        // The whole stream is inflated again into the larger buffer; only streams that yield
        // more than their chunk's expected size take this path.
        room = room < limit / 2 ? std::max<std::size_t>(room * 2, 4096) : limit;
        // Growth from initial 1000 with limit 10000 goes 1000, 4096, 8192, 10000. With limit 3000
        // and room 0, the doubling gives 4096, which this min cuts to 3000.
        room = std::min(room, limit);
    }
}

}  // namespace tavrel::hdf5
