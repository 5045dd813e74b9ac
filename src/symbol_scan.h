#pragma once

#include <cstdint>
#include <memory_resource>
#include <string>
#include <string_view>

#include "byte_source.h"
#include "elf_format.h"
#include "elf_sections.h"
#include "name_digests.h"
#include "name_list.h"

// Where the symbol table and the string table holding its names lie in the file.
struct SymbolTableLocation {
    ELFFormat::FileKind kind;  // how the file lays out and orders its symbol entries
    bool present = false;      // false when the file has no symbol table (a stripped file)
    bool dynamicSymbols = false;  // without a symbol table: whether the file has a .dynsym
    std::uint64_t sectionIndex = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t entrySize = 0;
    std::uint64_t stringTableIndex = 0;
    std::uint64_t stringTableOffset = 0;
    std::uint64_t stringTableSize = 0;
};

// Finds the first symbol table among the sections and the string table its sh_link names, and
// checks that both lie inside the file. Throws InputError when they are malformed.
SymbolTableLocation ScanSections(const ElfSections& sections);

// Bound on the gathered names' total length (zero bytes included), relative to the input's size
// (an archive's, for all its members together), which keeps the work on any input linear in its
// size. Many symbols may name the same bytes, so the names together can far outgrow the file and
// make the run take time quadratic in its size; toolchains write each name once, with at most
// short shared tails, and names adding up to this much come only from a crafted file.
inline constexpr std::uint64_t NameBytesPerFileByte = 8;
inline constexpr std::uint64_t MinimumNameBytesLimit = std::uint64_t{1} << 20;

class NameBytesBound {
public:
    explicit NameBytesBound(std::uint64_t inputBytes);

    // Counts `bytes` more; false once the names together exceed the bound.
    bool Take(std::uint64_t bytes)
    {
        used_ += bytes;
        return used_ <= limit_;
    }
    // "<limit> bytes, <how the limit follows from the file size>", for the message.
    [[nodiscard]] std::string Description() const;

private:
    std::uint64_t limit_;
    std::uint64_t used_ = 0;
};

// The names of the global function symbols (st_info 0x12), in symbol-table order, as views of the
// string table, which they keep. Every name ends with a zero byte inside its string table.
struct FunctionNames {
    OwnedBytes strings;
    NameList names;
};

// Reads the string table whole and streams the symbol table through one reused buffer, so that the
// symbol table is never held whole: only what the report needs of each name is kept.
// Throws InputError when an entry lies outside the file, a name outside its string table, or when
// the names exceed `bound`. The reads and the list take their memory from `memory`. Where
// `digests` is given, each name's digest is added to it in the same pass.
FunctionNames CollectFunctionNames(const ElfSections& sections, const SymbolTableLocation& symbols,
                                   std::pmr::memory_resource* memory, NameBytesBound& bound,
                                   NameDigests* digests = nullptr);
