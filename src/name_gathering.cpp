#include "name_gathering.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "archive_names.h"
#include "elf_format.h"
#include "elf_sections.h"
#include "errors.h"
#include "gcc_lto.h"
#include "input_kind.h"
#include "symbol_scan.h"

namespace {

constexpr std::string_view FileNoun = "the file";

// Said of a file without a symbol table (a stripped program or library, a core dump), which gives
// no lines: the dynamic symbols that such a file may have are not the ones compared.
std::string NoSymbolTableNote(bool dynamicSymbols)
{
    return dynamicSymbols ? "no symbol table (.symtab), so no names were compared; the dynamic symbols "
                            "(.dynsym) it has instead are not read"
                          : "no symbol table (.symtab), so no names were compared";
}

GatheredNames GatherFileNames(const ByteSource& file, ByteView start, std::pmr::memory_resource* memory)
{
    const ELFFormat::FileHeader header = ELFFormat::ReadFileHeader(start);
    const ElfSections sections(file, header, FileNoun, memory);
    const SymbolTableLocation symbols = ScanSections(sections);
    NameDigests digests(RandomlySeededFastHash(), memory);
    NameBytesBound bound(file.Size());
    FunctionNames collected = CollectFunctionNames(sections, symbols, memory, bound, &digests);
    GatheredNames gathered{std::move(collected.strings), std::move(collected.names), std::move(digests), {}};
    // No lines either way, but "no twins" and "nothing to compare" must not look alike.
    if (!symbols.present) {
        gathered.note = NoSymbolTableNote(symbols.dynamicSymbols);
    } else if (gathered.names.empty() && IsSlimGccLtoObject(sections, symbols)) {
        gathered.note = "it holds " + std::string(GccLtoCodeHeld) + ", so no names were compared; " +
                        std::string(GccLtoCodeRemedy);
    }
    return gathered;
}

}  // namespace

void CheckInputStart(ByteView start)
{
    switch (IdentifyInput(start)) {
    case InputKind::Archive: return;
    case InputKind::ThinArchive: ThrowThinArchive();
    case InputKind::Elf: (void)ELFFormat::ReadFileHeader(start); return;
    case InputKind::LlvmBitcode:
    case InputKind::Neither: ThrowNeitherElfNorLibrary(start);
    }
}

GatheredNames GatherFunctionNames(const ByteSource& input, std::pmr::memory_resource* memory)
{
    // One read takes the archive magic and the ELF file header together.
    const OwnedBytes start = ReadStart(input, ELFFormat::FileHeaderBytes);
    const InputKind kind = IdentifyInput(start.View());
    if (kind == InputKind::ThinArchive) ThrowThinArchive();
    if (start.size() < std::min<std::uint64_t>(input.Size(), ELFFormat::FileHeaderBytes)) {
        // Fewer bytes than the file's size promised: a file that holds none, or starts as one this
        // tool reads, lost the rest since its size was taken; anything else (a file in /sys that
        // reports a page and holds a line) is judged by what it holds.
        if (start.empty() || kind == InputKind::Archive || kind == InputKind::Elf) throw InputError(FileShrankMessage);
        ThrowNeitherElfNorLibrary(start.View());
    }
    switch (kind) {
    case InputKind::Archive: return GatherArchiveNames(input, memory);
    case InputKind::Elf: return GatherFileNames(input, start.View(), memory);
    case InputKind::ThinArchive:
    case InputKind::LlvmBitcode:
    case InputKind::Neither: break;
    }
    ThrowNeitherElfNorLibrary(start.View());
}
