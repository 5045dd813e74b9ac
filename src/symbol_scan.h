#pragma once

#include <cstdint>
#include <memory_resource>
#include <string>
#include <string_view>

#include "elf_format.h"
#include "byte_source.h"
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

// Finds the first symbol table in the section header table and the string table its sh_link
// names. Reads the section header table from `file` once it has checked that it lies inside the
// file, and checks that the two sections do. Throws InputError when the section header table or
// those two sections are malformed.
SymbolTableLocation ScanSections(const ByteSource& file, const ELFFormat::FileHeader& header);

// Whether the file holds GCC's intermediate code for link-time optimisation (gcc -flto) in place of
// machine code: a section whose name starts with ".gnu.lto_". Such an object's functions are not
// in its symbol table. Asked of a file whose scan found no function names; reads the section
// names, and answers false where they cannot be read.
bool HoldsGccLtoCode(const ByteSource& file, const ELFFormat::FileHeader& header);

// What the notes say of a file or member that HoldsGccLtoCode, and what to do about it.
inline constexpr std::string_view GccLtoCodeHeld =
    "only GCC LTO code (the intermediate code that gcc -flto writes), whose functions are not read";
inline constexpr std::string_view GccLtoCodeRemedy = "build with -ffat-lto-objects, or without -flto, to compare them";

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
// the names exceed `bound`. The list takes its memory from `memory`. Where `digests` is given, each
// name's digest is added to it in the same pass.
FunctionNames CollectFunctionNames(const ByteSource& file, const SymbolTableLocation& symbols,
                                   std::pmr::memory_resource* memory, NameBytesBound& bound,
                                   NameDigests* digests = nullptr);

// The same for one file on its own, bounded by its size.
FunctionNames CollectFunctionNames(const ByteSource& file, const SymbolTableLocation& symbols,
                                   std::pmr::memory_resource* memory = std::pmr::get_default_resource());
