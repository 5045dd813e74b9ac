#include "name_gathering.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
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
    if (!symbols.present) {
        gathered.note = NoSymbolTableNote(symbols.dynamicSymbols);
    } else if (gathered.names.empty() && HoldsGccLtoCode(file, header)) {
        gathered.note = "it holds " + std::string(GccLtoCodeHeld) + ", so no names were compared; " +
                        std::string(GccLtoCodeRemedy);
    }
    return gathered;
}

// A file that is neither an ELF file nor an archive, and what it is where its start makes that
// plain: a GNU linker script in place of a library (libm.a, libc.so), or an archive whose line
// ends were turned into CR LF on the way.
[[noreturn]] void ThrowNeitherElfNorLibrary(ByteView start)
{
    const std::string_view text(reinterpret_cast<const char*>(start.data()), start.size());
    std::string why = start.empty() ? "the file is empty"
                                    : "it does not start with the ELF magic bytes 7F 45 4C 46 or with !<arch>";
    const std::string_view firstWord = text.substr(std::min(text.size(), text.find_first_not_of(" \t\r\n")));
    if (text.starts_with("!<arch>\r\n")) {
        why += "; it starts as an archive whose line ends were changed to CR LF, which no archiver reads: copy the "
               "library as binary";
    } else if (firstWord.starts_with("/* GNU ld script") || firstWord.starts_with("INPUT") ||
               firstWord.starts_with("GROUP") || firstWord.starts_with("OUTPUT_FORMAT")) {
        why += "; it is a GNU linker script, which names the files to link in its place: give one of those";
    }
    throw InputError("not an ELF file or a static library (" + why + ")");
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
    case ArchiveFormat::Kind::NotArchive:
        if (!ELFFormat::StartsWithElfMagic(start)) ThrowNeitherElfNorLibrary(start);
        (void)ELFFormat::ReadFileHeader(start);
        return;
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
        ThrowNeitherElfNorLibrary(start.View());
    }
    if (kind == ArchiveFormat::Kind::Archive) return GatherArchiveNames(input, memory);
    if (!ELFFormat::StartsWithElfMagic(start.View())) ThrowNeitherElfNorLibrary(start.View());
    return GatherFileNames(input, start.View(), memory);
}
