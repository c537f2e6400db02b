#include "object_header.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "hdf5_reader/ranges.hpp"

#include "text.hpp"

namespace tavrel::hdf5 {

namespace {

struct Walk {
    const RandomAccessFile& file;
    const MessageVisitor& visitor;
    std::uint64_t v2_header = 4;  // bytes of a version-2 message header
    // A block that shares bytes with one already walked (a cycle among them) is a damaged
    // file; refusing it bounds the walk by the size of the file.
    DisjointRanges blocks;

    // Records the bytes [address, end) of the file that a block covers.
    bool claim(std::uint64_t address, std::uint64_t end) {
        return blocks.insert(address, std::min(end, file.size()));
    }

    Result<void> enter_block(std::uint64_t address, std::uint64_t end) {
        if (claim(address, end)) return {};
        return CoreError::NetCdf("object header continuation at 0x" + hex(address) +
                                 " overlaps another block of the header");
    }
};

// The messages of a block that ends at `end`, read a window at a time: a block's length comes
// from the file, and a damaged one may claim far more bytes than memory holds. A view that `at`
// returns is valid until its next call.
struct Block {
    static constexpr std::uint64_t kWindow = std::uint64_t{64} << 10;

    std::uint64_t end;
    std::uint64_t window_start = 0;
    Bytes window{};

    // Field [p, p + n) of the file, n at most end - p; fields beyond the end of the file fail
    // as a read would.
    Result<ByteView> at(const RandomAccessFile& file, std::uint64_t p, std::uint64_t n) {
        if (p < window_start || !fits(p - window_start, n, window.size())) {
            if (p > 0x7FFFFFFFFFFFFFFFull) return CoreError::from_io(EINVAL);
            const std::uint64_t available = p < file.size() ? file.size() - p : 0;
            const std::uint64_t wanted = std::max(n, std::min(kWindow, end - p));
            TAVREL_TRY(window, file.read_at(p, std::min(wanted, available)));
            window_start = p;
        }
        if (!fits(p - window_start, n, window.size())) {
            return CoreError::NetCdf("failed to fill whole buffer");
        }
        return ByteView(std::span<const std::uint8_t>(window).subspan(p - window_start, n));
    }

    // Frees the window while the walk is elsewhere.
    void release() { window = Bytes{}; }
};

// A block being walked and the position of its next message.
struct Cursor {
    Block block;
    std::uint64_t p;
};

// The messages of a continuation block: [start, end) of the file.
struct Range {
    std::uint64_t start;
    std::uint64_t end;
};

// Delivers the messages of the cursor's block from its position on, until the block ends
// (nothing) or a continuation block is to be walked (its range; the cursor stays after it).
using Step = Result<std::optional<Range>> (*)(Walk&, Cursor&);

// Continuation blocks are walked at once, depth first, on a stack of their own rather than by
// recursion, so that a long chain of them cannot exhaust the thread's stack.
Result<void> walk_blocks(Walk& walk, std::uint64_t start, std::uint64_t end, Step step) {
    std::vector<Cursor> open;
    open.push_back({Block{end}, start});
    while (!open.empty()) {
        TAVREL_TRY(std::optional<Range> next, step(walk, open.back()));
        if (!next) {
            open.pop_back();
            continue;
        }
        open.back().block.release();
        open.push_back({Block{next->end}, next->start});
    }
    return {};
}

Result<std::optional<Range>> v1_step(Walk& walk, Cursor& c) {
    Block& block = c.block;
    while (block.end - c.p >= 8) {
        TAVREL_TRY(ByteView head, block.at(walk.file, c.p, 8));
        const std::uint8_t type = head.u8(0);  // of the 2-byte type only the low byte counts
        const std::uint16_t size = head.u16(2);
        const std::uint64_t data = c.p + 8;
        if (size > block.end - data) break;  // the message would run past its block
        c.p = data + size;
        if (size == 0) continue;
        TAVREL_TRY(ByteView body, block.at(walk.file, data, size));
        if (type != MSG_CONTINUATION) {
            TAVREL_CHECK(walk.visitor(type, std::span(body.data(), body.size())));
            continue;
        }
        if (size < 16) continue;
        const std::uint64_t address = body.u64(0);
        const std::uint64_t length = body.u64(8);
        if (address == UNDEFINED_ADDRESS || length == 0) continue;
        if (length > UNDEFINED_ADDRESS - address) {
            return CoreError::NetCdf("object header continuation at 0x" + hex(address) +
                                     " runs past the end of the address space");
        }
        TAVREL_CHECK(walk.enter_block(address, address + length));
        return std::optional(Range{address, address + length});
    }
    return std::optional<Range>{};
}

Result<std::optional<Range>> v2_step(Walk& walk, Cursor& c) {
    Block& block = c.block;
    const std::uint64_t header = walk.v2_header;
    while (block.end - c.p >= header) {
        TAVREL_TRY(ByteView head, block.at(walk.file, c.p, header));
        const std::uint8_t type = head.u8(0);
        const std::uint16_t size = head.u16(1);
        // A null message of no bytes may be followed by messages (the library leaves one where
        // a message moved to a continuation block), but it merges neighbouring null messages:
        // two in a row are zero-filled space, the end of the block's messages.
        if (type == 0 && size == 0 && block.end - c.p >= 2 * header) {
            TAVREL_TRY(ByteView pair, block.at(walk.file, c.p, 2 * header));
            if (pair.u8(header) == 0 && pair.u16(header + 1) == 0) break;
        }
        const std::uint64_t data = c.p + header;
        if (size > block.end - data) break;
        TAVREL_TRY(ByteView body, block.at(walk.file, data, size));
        c.p = data + size;
        if (type != MSG_CONTINUATION) {
            TAVREL_CHECK(walk.visitor(type, std::span(body.data(), body.size())));
            continue;
        }
        if (size < 16) continue;
        const std::uint64_t address = body.u64(0);
        const std::uint64_t length = body.u64(8);
        if (address == UNDEFINED_ADDRESS || length == 0) continue;
        TAVREL_TRY(Bytes sig, walk.file.read_at(address, 4));
        if (!is_signature(sig, "OCHK")) continue;
        if (length < 8 || length - 4 > UNDEFINED_ADDRESS - address) {
            return CoreError::NetCdf("object header continuation at 0x" + hex(address) +
                                     " has a bad length");
        }
        TAVREL_CHECK(walk.enter_block(address, address + length - 4));
        return std::optional(Range{address + 4, address + length - 4});
    }
    return std::optional<Range>{};
}

}  // namespace

Result<V2Chunk0> locate_v2_chunk0(const RandomAccessFile& file, std::uint64_t address) {
    TAVREL_TRY(std::uint8_t flags, file.read_u8_at(address + 5));
    const std::uint64_t size_at =
        address + 6 + ((flags & 0x20) ? 16 : 0) + ((flags & 0x10) ? 4 : 0);
    const std::size_t width = std::size_t{1} << (flags & 3);
    TAVREL_TRY(Bytes field, file.read_at(size_at, width));
    const std::uint64_t size = load_le(field.data(), width);
    const std::uint64_t start = size_at + width;
    if (size > UNDEFINED_ADDRESS - start) {
        return CoreError::NetCdf("object header at 0x" + hex(address) + " has a bad chunk size");
    }
    return V2Chunk0{start, start + size, (flags & 0x04) != 0};
}

Result<void> walk_v2_messages(const RandomAccessFile& file, std::uint64_t start, std::uint64_t end,
                              bool creation_order, const MessageVisitor& visitor) {
    Walk walk{file, visitor, creation_order ? 6u : 4u, {}};
    walk.claim(start, end);
    return walk_blocks(walk, start, end, v2_step);
}

Result<void> walk_v2_object_header(const RandomAccessFile& file, std::uint64_t address,
                                   const MessageVisitor& visitor) {
    TAVREL_TRY(Bytes sig, file.read_at(address, 4));
    if (!is_signature(sig, "OHDR")) return CoreError::NetCdf("Expected OHDR at 0x" + hex(address));
    TAVREL_TRY(V2Chunk0 chunk, locate_v2_chunk0(file, address));
    return walk_v2_messages(file, chunk.start, chunk.end, chunk.creation_order, visitor);
}

Result<void> walk_object_header(const RandomAccessFile& file, std::uint64_t address,
                                const MessageVisitor& visitor) {
    TAVREL_TRY(std::uint8_t first, file.read_u8_at(address));
    if (first == 'O') {
        TAVREL_TRY(Bytes sig, file.read_at(address, 4));
        if (!is_signature(sig, "OHDR")) {
            return CoreError::NetCdf("Unsupported object header version 79 at 0x" + hex(address));
        }
        TAVREL_TRY(std::uint8_t version, file.read_u8_at(address + 4));
        if (version != 2) {
            return CoreError::NetCdf("OHDR signature found but unexpected version " +
                                     std::to_string(version));
        }
        TAVREL_TRY(V2Chunk0 chunk, locate_v2_chunk0(file, address));
        return walk_v2_messages(file, chunk.start, chunk.end, chunk.creation_order, visitor);
    }
    if (first != 1) {
        return CoreError::NetCdf("Unsupported object header version " + std::to_string(first) +
                                 " at 0x" + hex(address));
    }
    TAVREL_TRY(std::uint32_t header_size, file.read_u32_at(address + 8));
    if (address > UNDEFINED_ADDRESS - 16 - header_size) {
        return CoreError::NetCdf("object header at 0x" + hex(address) + " has a bad size");
    }
    Walk walk{file, visitor, 4, {}};
    walk.claim(address, address + 16 + header_size);
    return walk_blocks(walk, address + 16, address + 16 + header_size, v1_step);
}

}  // namespace tavrel::hdf5
