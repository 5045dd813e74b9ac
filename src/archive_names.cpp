#include "archive_names.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "copied_names.h"
#include "elf_format.h"
#include "errors.h"
#include "gcc_lto.h"
#include "input_kind.h"
#include "member_walk.h"
#include "object_names.h"

namespace {

// What messages call the input while a member is read; the walk's message names which member.
constexpr std::string_view MemberNoun = "the member";

// What a member's scan found besides its names.
struct MemberOutcome {
    bool hasSymbolTable = false;  // a table of names this tool reads
    std::string unreadGccLto;     // why its GCC LTO code's functions are not read
    std::string unreadBitcode;    // why its LLVM bitcode's functions are not read
    std::string notAnObject;      // what it looks like, where it is no object this tool reads
};

// The names of one member, added to `names`. The member's scan counts its names against `bound`.
// cppcheck-suppress constParameter ; the bound is taken through the scan it is handed to
MemberOutcome AddMemberNames(const ByteSource& member, std::pmr::memory_resource* memory, NameBytesBound& bound,
                             CopiedNames& names)
{
    const OwnedBytes start = ReadOwned(member, 0, std::min<std::uint64_t>(member.Size(), ELFFormat::FileHeaderBytes));
    const InputKind kind = IdentifyInput(start.View());
    if (kind != InputKind::Elf && kind != InputKind::LlvmBitcode) return {false, {}, {}, DescribeStart(start.View())};
    const ObjectNames object =
        ReadObjectNames(member, start.View(), MemberNoun, memory, bound, {.keep = StreamedNames::Keep::Every});
    if (object.elf) {
        for (const std::string_view name : object.elf->KeptList()) names.Add(name);
        return {object.hasSymbolTable, {}, {}, {}};
    }
    for (const std::string_view name : object.listed.names) names.Add(name);
    const bool gcc = object.listedBy == ObjectNames::Compiler::Gcc;
    return {object.listed.unread.empty(), gcc ? object.listed.unread : "", gcc ? "" : object.listed.unread, {}};
}

// Members of one kind that gave no names: how many, and the first of them with why.
class MembersPassedOver {
public:
    void Add(const ArchiveMember& member, const std::string& why)
    {
        if (why.empty() || count_++ != 0) return;
        first_ = Describe(member);
        why_ = why;
    }
    // "<member> <singular>: <why><tail>", or "<n> members, among them <member>, <plural>: <why of
    // that one><tail>"; nothing where there are none.
    [[nodiscard]] std::string Note(std::string_view singular, std::string_view plural, std::string_view tail = {}) const
    {
        if (count_ == 0) return {};
        const std::string subject = count_ == 1 ? first_ + " " + std::string(singular)
                                                : std::to_string(count_) + " members, among them " + first_ + ", " +
                                                      std::string(plural);
        return subject + ": " + why_ + std::string(tail);
    }

private:
    std::uint64_t count_ = 0;
    std::string first_;
    std::string why_;
};

}  // namespace

// The members' names are copied out as each member is read: their string tables lie anywhere in
// an archive of any size, while a list reaches 4 GiB past its base, and a member's memory can go
// as soon as its names are out. A small member was read whole by the walk; a large one is a
// source of its own, whose ranges are read as its scan asks for them.
GatheredNames GatherArchiveNames(const ByteSource& archive, std::pmr::memory_resource* memory,
                                 const MemberFileOpener& openMember)
{
    NameBytesBound bound(archive.Size());
    CopiedNames names(memory);
    bool anyMember = false;
    bool anySymbolTable = false;
    MembersPassedOver gccLto;
    MembersPassedOver bitcode;
    MembersPassedOver notObjects;
    MemberWalk walk(archive, static_cast<bool>(openMember));
    while (const std::optional<ArchiveMember> member = walk.Next()) {
        anyMember = true;
        try {
            const MemberOutcome outcome =
                member->external ? AddMemberNames(*openMember(member->name), memory, bound, names)
                : member->data   ? AddMemberNames(HeldSource(*member->data), memory, bound, names)
                                 : AddMemberNames(SectionSource(archive, member->dataOffset, member->dataSize), memory,
                                                  bound, names);
            anySymbolTable = anySymbolTable || outcome.hasSymbolTable;
            gccLto.Add(*member, outcome.unreadGccLto);
            bitcode.Add(*member, outcome.unreadBitcode);
            notObjects.Add(*member, outcome.notAnObject);
        } catch (const InputError& error) {
            throw InputError(Describe(*member) + ": " + error.Message());
        }
    }

    GatheredNames gathered{std::move(names).Finish(), {}};
    if (!anyMember) {
        gathered.note = "an empty archive, so no names were compared";
        return gathered;
    }
    std::string note;
    const std::string gccLtoTail = "; " + std::string(GccLtoCodeRemedy);
    for (const std::string& part :
         {gccLto.Note("holds " + std::string(GccLtoCodeHeld), "hold " + std::string(GccLtoCodeHeld), gccLtoTail),
          bitcode.Note("is LLVM bitcode whose functions are not read", "are LLVM bitcode whose functions are not read"),
          notObjects.Note("is no object this tool reads and was passed over",
                          "are no objects this tool reads and were passed over")}) {
        if (!part.empty()) note += (note.empty() ? "" : "; ") + part;
    }
    if (note.empty() && !anySymbolTable) note = "no member has a symbol table (.symtab), so no names were compared";
    gathered.note = note;
    return gathered;
}
