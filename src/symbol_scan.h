#pragma once

#include <cstdint>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

#include "byte_source.h"
#include "elf_format.h"
#include "elf_sections.h"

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

// Where the name of each global function symbol (st_info 0x12) starts in the string table
// (st_name), in symbol-table order. The symbol table is streamed through one reused buffer and
// never held whole.
struct FunctionStarts {
    std::pmr::vector<std::uint32_t> starts;
    bool anyPastTable = false;  // some name starts past the end of its string table
};

// Throws InputError when an entry lies outside the file. The list's memory comes from `memory`.
FunctionStarts CollectFunctionStarts(const ElfSections& sections, const SymbolTableLocation& symbols,
                                     std::pmr::memory_resource* memory);

// The message for the first global function, in symbol-table order, whose name starts past its
// string table, has no zero byte before the table's end or is too long, or that takes the names
// past `bound` (as it stood before this file's names were counted): reads the string table whole,
// as only a malformed file needs. Where none is found, since an earlier read found one, the file
// changed while it was read.
[[noreturn]] void ThrowFirstNameProblem(const ElfSections& sections, const SymbolTableLocation& symbols,
                                        NameBytesBound bound, std::pmr::memory_resource* memory);

// What a name read a second time says when it is not what it was the first time.
inline constexpr const char* FileChangedMessage = "the file changed while it was read";
