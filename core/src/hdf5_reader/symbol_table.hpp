// A root group kept in the symbol-table format: local heap, group B-tree, symbol nodes.
#pragma once

#include <cstdint>
#include <vector>

#include "hdf5_reader/reader.hpp"

namespace tavrel::hdf5 {

struct SymbolTableAddresses {
    std::uint64_t btree_address;
    std::uint64_t heap_address;
};

// The addresses of the last symbol table message of the root object header.
Result<SymbolTableAddresses> find_symbol_table_message(const RandomAccessFile& file,
                                                       std::uint64_t root_address);

// name -> object header address of every entry of the group.
Result<LinkMap> read_symbol_table_group(const RandomAccessFile& file, std::uint64_t btree_address,
                                        std::uint64_t heap_address);

}  // namespace tavrel::hdf5
