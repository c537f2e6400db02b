// The byte ranges of the file that one walk has already read as structures. Structures of a
// valid file never share bytes, so a range that overlaps another means a cycle or a damaged
// file; refusing it bounds every walk by the size of the file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>

namespace tavrel::hdf5 {

class DisjointRanges {
public:
    // Records [start, end) (at least one byte) unless it overlaps a range recorded before.
    bool insert(std::uint64_t start, std::uint64_t end) {
        end = std::max(end, start + 1);
        auto next = ranges_.lower_bound(start);
        if (next != ranges_.end() && next->first < end) return false;
        if (next != ranges_.begin() && std::prev(next)->second > start) return false;
        ranges_.emplace_hint(next, start, end);
        return true;
    }

private:
    std::map<std::uint64_t, std::uint64_t> ranges_;  // start -> end
};

}  // namespace tavrel::hdf5
