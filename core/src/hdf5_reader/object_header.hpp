// The walk over one object header (versions 1 and 2) and its continuation blocks.
// The walk understands only continuations; every other message goes to a visitor.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "frame.hpp"

namespace tavrel::hdf5 {

inline constexpr std::uint8_t MSG_DATASPACE = 0x01;
inline constexpr std::uint8_t MSG_LINK_INFO = 0x02;
inline constexpr std::uint8_t MSG_DATATYPE = 0x03;
inline constexpr std::uint8_t MSG_LINK = 0x06;
inline constexpr std::uint8_t MSG_LAYOUT = 0x08;
inline constexpr std::uint8_t MSG_FILTER_PIPELINE = 0x0B;
inline constexpr std::uint8_t MSG_ATTRIBUTE = 0x0C;
inline constexpr std::uint8_t MSG_CONTINUATION = 0x10;
inline constexpr std::uint8_t MSG_SYMBOL_TABLE = 0x11;
inline constexpr std::uint8_t MSG_ATTRIBUTE_INFO = 0x15;

// Called once per message with its type (low byte) and its data; an error ends the walk.
using MessageVisitor =
    std::function<Result<void>(std::uint8_t type, std::span<const std::uint8_t> data)>;

// Walks the header at the address, whichever version it is.
Result<void> walk_object_header(const RandomAccessFile& file, std::uint64_t address,
                                const MessageVisitor& visitor);

// The first message block of a version-2 header whose "OHDR" signature is already checked.
struct V2Chunk0 {
    std::uint64_t start;  // first message byte
    std::uint64_t end;    // one past the last message byte
    bool creation_order;  // every message carries a 2-byte creation order
};
Result<V2Chunk0> locate_v2_chunk0(const RandomAccessFile& file, std::uint64_t address);

// The messages of the version-2 header at the address, which must begin with "OHDR" (its
// version byte is not read).
Result<void> walk_v2_object_header(const RandomAccessFile& file, std::uint64_t address,
                                   const MessageVisitor& visitor);

// Version-2 messages in [start, end), "OCHK" continuation blocks followed in place.
Result<void> walk_v2_messages(const RandomAccessFile& file, std::uint64_t start, std::uint64_t end,
                              bool creation_order, const MessageVisitor& visitor);

}  // namespace tavrel::hdf5
