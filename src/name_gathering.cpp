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

GatheredNames GatherFileNames(const FileImage& image, std::pmr::memory_resource* memory)
{
    const ImageView view = image.View();
    const ELFFormat::FileHeader header = ELFFormat::ReadFileHeader(view, image.load);
    const SymbolTableLocation symbols = ScanSections(view, header, image.load);
    NameDigests digests(RandomlySeededFastHash(), memory);
    NameBytesBound bound(image.size);
    NameList names = CollectFunctionNames(view, symbols, memory, bound, &digests);
    GatheredNames gathered{std::move(names), nullptr, std::move(digests), {}};
    // No lines either way, but "no twins" and "nothing to compare" must not look alike.
    if (!symbols.present) gathered.note = NoSymbolTableNote(symbols.dynamicSymbols);
    // From here on only the names are read: the other ranges' memory goes before the report takes
    // its own.
    const std::uint64_t stringsEnd = symbols.stringTableOffset + symbols.stringTableSize;
    GiveBackRange(image, 0, symbols.stringTableOffset);
    GiveBackRange(image, stringsEnd, image.size - stringsEnd);
    return gathered;
}

[[noreturn]] void ThrowThinArchive()
{
    throw InputError("a thin archive (it starts with !<thin>): its members are kept in other files, which are "
                     "not read; make a normal archive of them with ar");
}

}  // namespace

void CheckInputStart(ImageView start)
{
    switch (ArchiveFormat::KindOf(start)) {
    case ArchiveFormat::Kind::Archive: return;
    case ArchiveFormat::Kind::Thin: ThrowThinArchive();
    case ArchiveFormat::Kind::NotArchive: (void)ELFFormat::ReadFileHeader(start); return;
    }
}

GatheredNames GatherFunctionNames(const FileImage& image, std::pmr::memory_resource* memory)
{
    LoadRange(image.load, 0, std::min<std::uint64_t>(image.size, ArchiveFormat::Magic.size()));
    switch (ArchiveFormat::KindOf(image.View())) {
    case ArchiveFormat::Kind::Archive: return GatherArchiveNames(image, memory);
    case ArchiveFormat::Kind::Thin: ThrowThinArchive();
    case ArchiveFormat::Kind::NotArchive: break;
    }
    return GatherFileNames(image, memory);
}
