#include "archive_names.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "elf_format.h"
#include "elf_sections.h"
#include "errors.h"
#include "gcc_lto.h"
#include "input_kind.h"
#include "member_walk.h"
#include "symbol_scan.h"

namespace {

// What messages call the input while a member is read; the walk's message names which member.
constexpr std::string_view MemberNoun = "the member";

// What a member's scan found besides its names.
struct MemberOutcome {
    bool hasSymbolTable = false;
    bool gccLtoCode = false;  // it holds only GCC's intermediate code, whose functions are not read
};

// The names of one member, appended to `bytes` one after another, their lengths to `lengths`.
MemberOutcome AppendMemberNames(const ByteSource& member, std::pmr::memory_resource* memory, NameBytesBound& bound,
                                std::pmr::vector<char>& bytes, std::pmr::vector<std::uint32_t>& lengths)
{
    const OwnedBytes start = ReadOwned(member, 0, std::min<std::uint64_t>(member.Size(), ELFFormat::FileHeaderBytes));
    if (IdentifyInput(start.View()) != InputKind::Elf) throw InputError("not an ELF file: " + DescribeStart(start.View()));
    const ELFFormat::FileHeader header = ELFFormat::ReadFileHeader(start.View(), MemberNoun);
    const ElfSections sections(member, header, MemberNoun, memory);
    const SymbolTableLocation symbols = ScanSections(sections);
    const FunctionNames collected = CollectFunctionNames(sections, symbols, memory, bound);
    for (const std::string_view name : collected.names) {
        // A list reaches 4 GiB past its base; only a crafted archive's names come near that.
        if (name.size() + 1 >= NameList::Reach - bytes.size()) {
            throw InputError("the names of the archive's global function symbols add up to more than 4 GiB, more "
                             "than one list of names holds");
        }
        // Each name ends with a zero byte, as in a string table.
        bytes.insert(bytes.end(), name.begin(), name.end());
        bytes.push_back('\0');
        lengths.push_back(static_cast<std::uint32_t>(name.size()));
    }
    return {symbols.present, collected.names.empty() && IsSlimGccLtoObject(sections, symbols)};
}

// Said of the members that hold only GCC LTO code: how many, and one of them.
std::string GccLtoNote(std::uint64_t count, const std::string& oneOfThem)
{
    return (count == 1 ? oneOfThem + " holds " : std::to_string(count) + " members, among them " + oneOfThem + ", hold ") +
           std::string(GccLtoCodeHeld) + "; " + std::string(GccLtoCodeRemedy);
}

}  // namespace

// The members' names are copied out as each member is read: their string tables lie anywhere in
// an archive of any size, while a list reaches 4 GiB past its base, and a member's memory can go
// as soon as its names are out. A small member was read whole by the walk; a large one is a
// source of its own, whose ranges are read as its scan asks for them.
GatheredNames GatherArchiveNames(const ByteSource& archive, std::pmr::memory_resource* memory)
{
    NameBytesBound bound(archive.Size());
    auto bytes = std::make_shared<std::pmr::vector<char>>(memory);
    std::pmr::vector<std::uint32_t> lengths(memory);
    bool anyMember = false;
    bool anySymbolTable = false;
    std::uint64_t gccLtoMembers = 0;
    std::string firstGccLtoMember;
    MemberWalk walk(archive);
    while (const std::optional<ArchiveMember> member = walk.Next()) {
        anyMember = true;
        try {
            const MemberOutcome outcome =
                member->data ? AppendMemberNames(HeldSource(*member->data), memory, bound, *bytes, lengths)
                             : AppendMemberNames(SectionSource(archive, member->dataOffset, member->dataSize), memory,
                                                 bound, *bytes, lengths);
            anySymbolTable = anySymbolTable || (outcome.hasSymbolTable && !outcome.gccLtoCode);
            if (outcome.gccLtoCode && gccLtoMembers++ == 0) firstGccLtoMember = Describe(*member);
        } catch (const InputError& error) {
            throw InputError(Describe(*member) + ": " + error.Message());
        }
    }

    const ByteView text(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
    GatheredNames gathered{OwnedBytes(bytes, text), NameList(bytes->data(), memory), std::nullopt, {}};
    gathered.names.reserve(lengths.size());
    std::size_t offset = 0;
    for (const std::uint32_t length : lengths) {
        gathered.names.push_back(std::string_view(bytes->data() + offset, length));
        offset += length + 1;
    }
    if (!anyMember) {
        gathered.note = "an empty archive, so no names were compared";
    } else if (gccLtoMembers != 0) {
        gathered.note = GccLtoNote(gccLtoMembers, firstGccLtoMember);
    } else if (!anySymbolTable) {
        gathered.note = "no member has a symbol table (.symtab), so no names were compared";
    }
    return gathered;
}
