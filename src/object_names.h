#pragma once

#include <memory_resource>
#include <memory>
#include <string_view>

#include "byte_source.h"
#include "listed_names.h"
#include "streamed_names.h"
#include "symbol_scan.h"

// What one object (a file, or a member of a library) gives the report: the names of its global
// functions, from its ELF symbol table or, where the functions are listed only there, from its
// compiler's own table (a slim GCC LTO object, LLVM bitcode).
struct ObjectNames {
    std::unique_ptr<StreamedNames> elf;  // the ELF symbol table's names, in its order
    ListedNames listed;                // or the compiler's table's, in its order
    // Whose table `listed` comes from: a slim GCC LTO object's, or LLVM bitcode's. Where it could
    // not be read (listed.unread says why), the note says which.
    enum class Compiler { None, Gcc, Llvm } listedBy = Compiler::None;
    bool hasSymbolTable = false;  // an ELF file: whether it has a .symtab
    bool dynamicSymbols = false;  // an ELF file without one: whether it has a .dynsym
};

// Reads an ELF object or LLVM bitcode, as IdentifyInput found `start` to be. `whole` is what
// messages call the object ("the file", "the member"). An ELF object's names are read as `options`
// say. Throws InputError for a malformed object.
ObjectNames ReadObjectNames(const ByteSource& object, ByteView start, std::string_view whole,
                            std::pmr::memory_resource* memory, NameBytesBound& bound,
                            const StreamedNames::Options& options);
