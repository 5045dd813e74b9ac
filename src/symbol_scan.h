#pragma once

#include <cstdint>
#include <memory_resource>

#include "elf_format.h"
#include "file_image.h"
#include "name_list.h"

// Where the symbol table and the string table holding its names lie in the file image.
struct SymbolTableLocation {
    ELFFormat::FileKind kind;  // how the file lays out and orders its symbol entries
    bool present = false;      // false when the file has no symbol table (a stripped file)
    std::uint64_t sectionIndex = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t entrySize = 0;
    std::uint64_t stringTableOffset = 0;
};

// Finds the first symbol table in the section header table and the string table its sh_link
// names. Throws InputError when the section header table or those two headers are malformed.
SymbolTableLocation ScanSections(ImageView image, const ELFFormat::FileHeader& header);

// Bound on the gathered names' total length (zero bytes included), relative to the file size,
// which keeps the work on any file linear in its size.
inline constexpr std::uint64_t NameBytesPerFileByte = 8;
inline constexpr std::uint64_t MinimumNameBytesLimit = std::uint64_t{1} << 20;

// The names of the global function symbols (st_info 0x12), in symbol-table order.
// Throws InputError when an entry or a name lies outside the file, or when the names together
// exceed the bound above. The list takes its memory from `memory`.
NameList CollectFunctionNames(ImageView image, const SymbolTableLocation& symbols,
                              std::pmr::memory_resource* memory = std::pmr::get_default_resource());
