#include "name_gathering.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "archive_names.h"
#include "elf_format.h"
#include "copied_names.h"
#include "errors.h"
#include "gcc_lto.h"
#include "input_kind.h"
#include "object_names.h"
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

// One object given on the command line: an ELF file, or LLVM bitcode.
GatheredNames GatherObjectNames(const ByteSource& file, ByteView start, std::pmr::memory_resource* memory,
                                bool noteBytes)
{
    NameBytesBound bound(file.Size());
    ObjectNames object = ReadObjectNames(file, start, FileNoun, memory, bound,
                                         {.fingerprintHash = RandomlySeededFastHash(), .noteBytes = noteBytes});
    if (object.elf) {
        GatheredNames gathered{std::move(object.elf), {}};
        // No lines either way, but "no twins" and "nothing to compare" must not look alike.
        if (!object.hasSymbolTable) gathered.note = NoSymbolTableNote(object.dynamicSymbols);
        return gathered;
    }
    CopiedNames names(memory);
    for (const std::string_view name : object.listed.names) names.Add(name);
    GatheredNames gathered{std::move(names).Finish(), {}};
    const std::string& unread = object.listed.unread;
    if (!unread.empty() && object.listedBy == ObjectNames::Compiler::Gcc) {
        gathered.note = "it holds " + std::string(GccLtoCodeHeld) + ": " + unread + "; so no names were compared; " +
                        std::string(GccLtoCodeRemedy);
    } else if (!unread.empty()) {
        gathered.note = "it is LLVM bitcode whose functions are not read: " + unread + "; so no names were compared";
    }
    return gathered;
}

}  // namespace

void CheckInputStart(ByteView start)
{
    switch (IdentifyInput(start)) {
    case InputKind::Archive:
    case InputKind::ThinArchive: return;
    case InputKind::Elf: (void)ELFFormat::ReadFileHeader(start); return;
    case InputKind::LlvmBitcode: return;
    case InputKind::Neither: ThrowNeitherElfNorLibrary(start);
    }
}

GatheredNames GatherFunctionNames(const ByteSource& input, std::pmr::memory_resource* memory,
                                  const MemberFileOpener& openMember, bool noteBytes)
{
    // One read takes the archive magic and the ELF file header together.
    const OwnedBytes start = ReadStart(input, ELFFormat::FileHeaderBytes);
    const InputKind kind = IdentifyInput(start.View());
    if (kind == InputKind::ThinArchive && !openMember) ThrowThinArchive();
    if (start.size() < std::min<std::uint64_t>(input.Size(), ELFFormat::FileHeaderBytes)) {
        // Fewer bytes than the file's size promised: a file that holds none, or starts as one this
        // tool reads, lost the rest since its size was taken; anything else (a file in /sys that
        // reports a page and holds a line) is judged by what it holds.
        if (start.empty() || kind != InputKind::Neither) {
            throw InputError(FileShrankMessage);
        }
        ThrowNeitherElfNorLibrary(start.View());
    }
    switch (kind) {
    case InputKind::Archive: return GatherArchiveNames(input, memory);
    case InputKind::ThinArchive: return GatherArchiveNames(input, memory, openMember);
    case InputKind::Elf:
    case InputKind::LlvmBitcode: return GatherObjectNames(input, start.View(), memory, noteBytes);
    case InputKind::Neither: break;
    }
    ThrowNeitherElfNorLibrary(start.View());
}
