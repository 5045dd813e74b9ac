#include "name_gathering.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "archive_format.h"
#include "archive_names.h"
#include "elf_format.h"
#include "errors.h"
#include "symbol_scan.h"

namespace {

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
    const SymbolTableLocation symbols = ScanSections(file, header);
    NameDigests digests(RandomlySeededFastHash(), memory);
    NameBytesBound bound(file.Size());
    FunctionNames collected = CollectFunctionNames(file, symbols, memory, bound, &digests);
    GatheredNames gathered{std::move(collected.strings), std::move(collected.names), std::move(digests), {}};
    // No lines either way, but "no twins" and "nothing to compare" must not look alike.
    if (!symbols.present) gathered.note = NoSymbolTableNote(symbols.dynamicSymbols);
    return gathered;
}

[[noreturn]] void ThrowThinArchive()
{
    throw InputError("a thin archive (it starts with !<thin>): its members are kept in other files, which are "
                     "not read; make a normal archive of them with ar");
}

}  // namespace

void CheckInputStart(ByteView start)
{
    switch (ArchiveFormat::KindOf(start)) {
    case ArchiveFormat::Kind::Archive: return;
    case ArchiveFormat::Kind::Thin: ThrowThinArchive();
    case ArchiveFormat::Kind::NotArchive: (void)ELFFormat::ReadFileHeader(start); return;
    }
}

GatheredNames GatherFunctionNames(const ByteSource& input, std::pmr::memory_resource* memory)
{
    // One read takes the archive magic and the ELF file header together.
    const OwnedBytes start = input.ReadStart(ELFFormat::FileHeaderBytes);
    const ArchiveFormat::Kind kind = ArchiveFormat::KindOf(start.View());
    if (kind == ArchiveFormat::Kind::Thin) ThrowThinArchive();
    if (start.size() < std::min<std::uint64_t>(input.Size(), ELFFormat::FileHeaderBytes)) {
        // Fewer bytes than the file's size promised: a file that holds none, or starts as one this
        // tool reads, lost the rest since its size was taken; anything else (a file in /sys that
        // reports a page and holds a line) is judged by what it holds.
        if (start.empty() || kind == ArchiveFormat::Kind::Archive || ELFFormat::StartsWithElfMagic(start.View())) {
            throw InputError(FileShrankMessage);
        }
        (void)ELFFormat::ReadFileHeader(start.View());
    }
    if (kind == ArchiveFormat::Kind::Archive) return GatherArchiveNames(input, memory);
    return GatherFileNames(input, start.View(), memory);
}
