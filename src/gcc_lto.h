#pragma once

#include <string_view>

#include "elf_sections.h"
#include "listed_names.h"
#include "symbol_scan.h"

// Whether an object holds only GCC's intermediate code for link-time optimisation (gcc -flto), in
// place of machine code: its symbol table holds __gnu_lto_slim, which GCC writes in such slim
// objects only, beside sections named .gnu.lto_*. Such an object's functions are not in its symbol
// table. A fat object (-ffat-lto-objects) holds machine code and a real symbol table beside the
// same sections, and is read as any other. Asked of a file whose scan found no function names,
// with the section names (ElfSections::SectionNames); where the sections are LTO ones it reads the
// symbol table and its string table again, which lie inside the file (ScanSections checked them).
// Throws InputError where a read fails.
bool IsSlimGccLtoObject(const ElfSections& sections, const OwnedBytes& sectionNames, const SymbolTableLocation& symbols);

// The global functions that a slim object's own GCC symbol tables list (sections named
// .gnu.lto_.symtab.*, each entry a name and a comdat name, both ending with a zero byte, then a
// kind byte, a visibility byte, an 8-byte size and a 4-byte slot), told apart from its variables
// by the extension GCC 10 and later write beside each (.gnu.lto_.ext_symtab.*: a version byte, 1,
// then a type byte and a section-kind byte for each entry). A global function is defined (kind 0)
// with type 1, whatever its visibility. Without the extension, or with another version, no names,
// and why. Throws InputError where a table runs past its section or the extension holds fewer
// entries than its table.
ListedNames ReadGccLtoFunctions(const ElfSections& sections, const OwnedBytes& sectionNames);

// What the notes say of a file or member that IsSlimGccLtoObject and whose functions cannot be
// read, and what to do about it.
inline constexpr std::string_view GccLtoCodeHeld =
    "only GCC LTO code (the intermediate code that gcc -flto writes), whose functions are not read";
inline constexpr std::string_view GccLtoCodeRemedy = "build with -ffat-lto-objects, or without -flto, to compare them";
