#include "object_header.hpp"

#include <algorithm>

#include "hdf5_reader/ranges.hpp"

#include "text.hpp"

namespace tavrel::hdf5 {

namespace {

// Continuation blocks are followed at once, depth first; a chain that is deeper than this,
// or a block that shares bytes with one already walked (a cycle among them), is a damaged file.
constexpr std::size_t kMaxContinuationDepth = 4096;

struct Walk {
    const RandomAccessFile& file;
    const MessageVisitor& visitor;
    DisjointRanges blocks;
    std::size_t depth = 0;

    // Records the bytes [address, end) of the file that a block covers.
    bool claim(std::uint64_t address, std::uint64_t end) {
        return blocks.insert(address, std::min(end, file.size()));
    }

    Result<void> enter_block(std::uint64_t address, std::uint64_t end) {
        if (!claim(address, end)) {
            return CoreError::NetCdf("object header continuation at 0x" + hex(address) +
                                     " overlaps another block of the header");
        }
        if (depth >= kMaxContinuationDepth) {
            return CoreError::NetCdf("object header continuation chain deeper than " +
                                     std::to_string(kMaxContinuationDepth) + " blocks");
        }
        return {};
    }
};

// The bytes of [start, end) that the file holds; fields beyond them fail as a read would.
struct Block {
    Bytes bytes;
    std::uint64_t start;
    std::uint64_t end;

    static Result<Block> read(const RandomAccessFile& file, std::uint64_t start,
                              std::uint64_t end) {
        if (start > 0x7FFFFFFFFFFFFFFFull) return CoreError::from_io(EINVAL);
        std::uint64_t available = start < file.size() ? file.size() - start : 0;
        std::uint64_t n = std::min(end - start, available);
        TAVREL_TRY(Bytes bytes, file.read_at(start, n));
        return Block{std::move(bytes), start, end};
    }

    // Field [p, p + n) of the file, p inside [start, end).
    Result<ByteView> at(std::uint64_t p, std::uint64_t n) const {
        const std::uint64_t rel = p - start;
        if (!fits(rel, n, bytes.size())) return CoreError::NetCdf("failed to fill whole buffer");
        return ByteView(std::span<const std::uint8_t>(bytes).subspan(rel, n));
    }
};

Result<void> walk_v1_block(Walk& walk, std::uint64_t start, std::uint64_t end);

Result<void> walk_v1_continuation(Walk& walk, std::uint64_t address, std::uint64_t length) {
    if (length > UNDEFINED_ADDRESS - address) {
        return CoreError::NetCdf("object header continuation at 0x" + hex(address) +
                                 " runs past the end of the address space");
    }
    TAVREL_CHECK(walk.enter_block(address, address + length));
    ++walk.depth;
    auto r = walk_v1_block(walk, address, address + length);
    --walk.depth;
    return r;
}

Result<void> walk_v1_block(Walk& walk, std::uint64_t start, std::uint64_t end) {
    TAVREL_TRY(Block block, Block::read(walk.file, start, end));
    std::uint64_t p = start;
    while (end - p >= 8) {
        TAVREL_TRY(ByteView head, block.at(p, 8));
        const std::uint8_t type = head.u8(0);  // of the 2-byte type only the low byte counts
        const std::uint16_t size = head.u16(2);
        const std::uint64_t data = p + 8;
        if (size > end - data) break;  // the message would run past its block
        const std::uint64_t next = data + size;
        if (size != 0) {
            TAVREL_TRY(ByteView body, block.at(data, size));
            if (type == MSG_CONTINUATION) {
                if (size >= 16) {
                    const std::uint64_t address = body.u64(0);
                    const std::uint64_t length = body.u64(8);
                    if (address != UNDEFINED_ADDRESS && length != 0) {
                        TAVREL_CHECK(walk_v1_continuation(walk, address, length));
                    }
                }
            } else {
                TAVREL_CHECK(walk.visitor(type, std::span(body.data(), body.size())));
            }
        }
        p = next;
    }
    return {};
}

Result<void> walk_v2_block(Walk& walk, std::uint64_t start, std::uint64_t end,
                           bool creation_order) {
    const std::uint64_t header = creation_order ? 6 : 4;
    TAVREL_TRY(Block block, Block::read(walk.file, start, end));
    std::uint64_t p = start;
    while (end - p >= header) {
        TAVREL_TRY(ByteView head, block.at(p, header));
        const std::uint8_t type = head.u8(0);
        const std::uint16_t size = head.u16(1);
        if (type == 0 && size == 0) break;  // the rest of the block is a gap
        const std::uint64_t data = p + header;
        if (size > end - data) break;
        TAVREL_TRY(ByteView body, block.at(data, size));
        if (type == MSG_CONTINUATION) {
            if (size >= 16) {
                const std::uint64_t address = body.u64(0);
                const std::uint64_t length = body.u64(8);
                if (address != UNDEFINED_ADDRESS && length != 0) {
                    TAVREL_TRY(Bytes sig, walk.file.read_at(address, 4));
                    if (is_signature(sig, "OCHK")) {
                        if (length < 8 || length - 4 > UNDEFINED_ADDRESS - address) {
                            return CoreError::NetCdf("object header continuation at 0x" +
                                                     hex(address) + " has a bad length");
                        }
                        TAVREL_CHECK(walk.enter_block(address, address + length - 4));
                        ++walk.depth;
                        auto r =
                            walk_v2_block(walk, address + 4, address + length - 4, creation_order);
                        --walk.depth;
                        TAVREL_CHECK(std::move(r));
                    }
                }
            }
        } else {
            TAVREL_CHECK(walk.visitor(type, std::span(body.data(), body.size())));
        }
        p = data + size;
    }
    return {};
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
    Walk walk{file, visitor, {}, 0};
    walk.claim(start, end);
    return walk_v2_block(walk, start, end, creation_order);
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
    Walk walk{file, visitor, {}, 0};
    walk.claim(address, address + 16 + header_size);
    return walk_v1_block(walk, address + 16, address + 16 + header_size);
}

}  // namespace tavrel::hdf5
