// Inflating the deflate chunks of a real WRF file with libdeflate (the reader's inflater) and
// with zlib, for choosing between them. Run by hand, not in CI:
//
//   cmake --build build/<dir> --target tavrel_core
//   g++ -O2 -std=c++20 -Icore/src bench/inflate_bench.cpp build/<dir>/core/libtavrel_core.a \
//       -ldeflate -lz -licuuc -o /tmp/inflate_bench
//   /tmp/inflate_bench /work/shared/data/wrf_mercator_sample.nc
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "hdf5_reader/dataset_data.hpp"
#include "hdf5_reader/inflate.hpp"
#include "hdf5_reader/reader.hpp"

using namespace tavrel::hdf5;

namespace {

// One chunk's deflate bytes as stored in the file, with expected, the byte size of a full chunk
// once inflated.
struct Stream {
    Bytes stored;
    std::size_t expected;
};

// Walks every root link that opens as a chunked dataset with a B-tree and a Deflate entry among
// its filters, and reads each chunk's stored bytes; a dataset whose info or chunk walk fails is
// passed over rather than ending the run.
std::vector<Stream> deflate_chunks(const Hdf5Reader& reader) {
    std::vector<Stream> out;
    for (const auto& [name, address] : reader.root_links()) {
        auto info = reader.dataset_info(name);
        if (!info.ok()) continue;
        const auto* chunked = std::get_if<Chunked>(&info.value().layout);
        if (chunked == nullptr || chunked->btree_address == UNDEFINED_ADDRESS) continue;
        bool deflate = false;
        for (const auto& f : info.value().filters) {
            deflate = deflate || f.kind == FilterKind::Deflate;
        }
        if (!deflate) continue;
        std::vector<ChunkRecord> records;
        const auto walked =
            collect_chunks(reader.file(), chunked->btree_address, chunked->key_rank, records);
        if (!walked.ok()) continue;
        std::size_t expected = element_size(info.value().dtype);
        // Every chunk gets the full-chunk size: 4-byte elements in 1×10×100×100 chunks give 400000
        // bytes.
        for (auto c : chunked->chunk_dims) expected *= c;
        for (const auto& r : records) {
            // Chunks with any filter-mask bit set or without an address are not measured.
            if (r.filter_mask != 0 || r.address == UNDEFINED_ADDRESS) continue;
            out.push_back({reader.file().read_at(r.address, r.stored_size).value(), expected});
        }
    }
    return out;
}

// One-shot zlib inflate into a buffer of exactly expected bytes; output that would not fit leaves
// the stream short of Z_STREAM_END, and the process aborts.
Bytes zlib_inflate(const Bytes& in, std::size_t expected) {
    Bytes out(expected);
    z_stream z{};
    inflateInit(&z);
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int r = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    if (r != Z_STREAM_END) std::abort();
    out.resize(z.total_out);
    return out;
}

// Times passes full sweeps over all streams on the steady clock and returns the mean seconds of
// one sweep.
template <class F>
double seconds_per_pass(const std::vector<Stream>& streams, int passes, F inflate_one) {
    std::size_t sink = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int p = 0; p < passes; ++p) {
        for (const auto& s : streams) sink += inflate_one(s).size();
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    // Reading sink gives the inflated sizes a use; the empty line prints only when nothing was
    // inflated.
    if (sink == 0) std::puts("");
    return took.count() / passes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE.nc\n", argv[0]);
        return 2;
    }
    auto reader = Hdf5Reader::open(argv[1]);
    if (!reader.ok()) {
        std::fprintf(stderr, "%s\n", reader.error().display().c_str());
        return 1;
    }
    const auto streams = deflate_chunks(reader.value());
    std::size_t stored = 0, inflated = 0;
    for (const auto& s : streams) {
        stored += s.stored.size();
        inflated += s.expected;
    }
    const int passes = 20;
    const double deflate_s = seconds_per_pass(streams, passes, [](const Stream& s) {
        // The third argument is 2·expected + 4096, e.g. 804096 for a 400000-byte chunk.
        return inflate_zlib(s.stored, s.expected, 2 * s.expected + 4096).value();
    });
    const double zlib_s = seconds_per_pass(
        streams, passes, [](const Stream& s) { return zlib_inflate(s.stored, s.expected); });
    // Throughput is inflated decimal megabytes over seconds per pass, so both inflaters are judged
    // on the same output size.
    const double mb = static_cast<double>(inflated) / 1e6;
    std::printf("%zu chunks, %.1f MB stored, %.1f MB inflated\n", streams.size(), stored / 1e6, mb);
    std::printf("libdeflate: %.2f ms per pass, %.0f MB/s\n", deflate_s * 1e3, mb / deflate_s);
    std::printf("zlib:       %.2f ms per pass, %.0f MB/s\n", zlib_s * 1e3, mb / zlib_s);
    return 0;
}
