#include "object_names.h"

#include <algorithm>

#include "elf_format.h"
#include "elf_sections.h"
#include "errors.h"
#include "gcc_lto.h"
#include "input_kind.h"
#include "llvm_bitcode.h"

namespace {

// Names a table lists by offset and size may share their bytes: the same bound as an ELF file's.
void Bound(const ListedNames& listed, NameBytesBound& bound)
{
    const bool within = std::all_of(listed.names.begin(), listed.names.end(),
                                    [&bound](std::string_view name) { return bound.Take(name.size() + 1); });
    if (!within) {
        throw InputError("the names of the global function symbols overlap so much that together they exceed " +
                         bound.Description());
    }
}

}  // namespace

ObjectNames ReadObjectNames(const ByteSource& object, ByteView start, std::string_view whole,
                            std::pmr::memory_resource* memory, NameBytesBound& bound,
                            const StreamedNames::Options& options)
{
    ObjectNames names;
    if (IdentifyInput(start) == InputKind::LlvmBitcode) {
        names.listed = ReadBitcodeFunctions(object);
        names.listedBy = ObjectNames::Compiler::Llvm;
        Bound(names.listed, bound);
        return names;
    }
    const ELFFormat::FileHeader header = ELFFormat::ReadFileHeader(start, whole);
    const ElfSections sections(object, header, whole, memory);
    const SymbolTableLocation symbols = ScanSections(sections);
    names.hasSymbolTable = symbols.present;
    names.dynamicSymbols = symbols.dynamicSymbols;
    names.elf = std::make_unique<StreamedNames>(sections, symbols, memory, bound, options);
    // A slim GCC LTO object's functions are listed only in GCC's own table.
    if (names.elf->Count() != 0) return names;
    // The section names are read once for both questions, and only of a file without functions.
    const OwnedBytes sectionNames = sections.SectionNames();
    if (IsSlimGccLtoObject(sections, sectionNames, symbols)) {
        names.listed = ReadGccLtoFunctions(sections, sectionNames);
        names.listedBy = ObjectNames::Compiler::Gcc;
        names.elf.reset();
        Bound(names.listed, bound);
    }
    return names;
}
