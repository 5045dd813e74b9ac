#include "archive_names.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive_format.h"
#include "elf_format.h"
#include "errors.h"
#include "hex_text.h"
#include "symbol_scan.h"

namespace {

// How many of a member's first bytes a message shows when it is not ELF.
constexpr std::uint64_t StartShown = 8;

// "it starts with 42 43 C0 DE 35 14 00 00", and what those bytes are where that is plain: a
// member that is not ELF is most often LLVM bitcode (Clang's -flto), a Windows object or text.
std::string StartOf(ByteView file)
{
    if (file.empty()) return "it is empty";
    const ByteView start = file.first(std::min<std::uint64_t>(file.size(), StartShown));
    std::string text = "it starts with";
    for (const std::uint8_t byte : start) {
        AppendHexByte(text.append(" "), byte, true);
    }
    static constexpr std::array<std::uint8_t, 4> Bitcode{'B', 'C', 0xC0, 0xDE};
    static constexpr std::array<std::uint8_t, 4> BitcodeWrapper{0xDE, 0xC0, 0x17, 0x0B};
    const auto startsWith = [start](const auto& magic) {
        return start.size() >= magic.size() && std::equal(magic.begin(), magic.end(), start.begin());
    };
    if (startsWith(Bitcode) || startsWith(BitcodeWrapper)) return text + ", LLVM bitcode (as -flto makes)";
    // The machine field that starts a COFF object (x86, x86-64, ARM64), and an import-library entry.
    static constexpr std::array<std::array<std::uint8_t, 2>, 3> CoffMachines{{{0x4C, 0x01}, {0x64, 0x86}, {0x64, 0xAA}}};
    static constexpr std::array<std::uint8_t, 4> ImportEntry{0x00, 0x00, 0xFF, 0xFF};
    if (std::any_of(CoffMachines.begin(), CoffMachines.end(), startsWith)) return text + ", a COFF object (Windows)";
    if (startsWith(ImportEntry)) return text + ", a Windows import library entry";
    if (ArchiveFormat::KindOf(start) != ArchiveFormat::Kind::NotArchive) return text + ", an archive";
    const bool printable = std::all_of(start.begin(), start.end(), [](std::uint8_t byte) {
        return (byte >= 0x20 && byte < 0x7F) || byte == '\n' || byte == '\r' || byte == '\t';
    });
    if (printable) return text + ", text";
    return text;
}

// What a member's scan found besides its names.
struct MemberOutcome {
    bool hasSymbolTable = false;
    bool gccLtoCode = false;  // it holds only GCC's intermediate code, whose functions are not read
};

// The names of one member, appended to `bytes` one after another, their lengths to `lengths`.
MemberOutcome AppendMemberNames(const ByteSource& member, NameBytesBound& bound, std::pmr::vector<char>& bytes,
                       std::pmr::vector<std::uint32_t>& lengths)
{
    const OwnedBytes start = member.Read(0, std::min<std::uint64_t>(member.Size(), ELFFormat::FileHeaderBytes));
    if (!ELFFormat::StartsWithElfMagic(start.View())) throw InputError("not an ELF file: " + StartOf(start.View()));
    const ELFFormat::FileHeader header = ELFFormat::ReadFileHeader(start.View(), member.Noun());
    const SymbolTableLocation symbols = ScanSections(member, header);
    const FunctionNames collected = CollectFunctionNames(member, symbols, std::pmr::get_default_resource(), bound);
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
    return {symbols.present, collected.names.empty() && HoldsGccLtoCode(member, header)};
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
    ArchiveFormat::MemberWalk walk(archive);
    while (const std::optional<ArchiveFormat::Member> member = walk.Next()) {
        anyMember = true;
        try {
            const MemberOutcome outcome =
                member->data ? AppendMemberNames(HeldSource(*member->data, "the member"), bound, *bytes, lengths)
                             : AppendMemberNames(SubSource(archive, member->dataOffset, member->dataSize), bound, *bytes,
                                                 lengths);
            anySymbolTable = anySymbolTable || (outcome.hasSymbolTable && !outcome.gccLtoCode);
            if (outcome.gccLtoCode && gccLtoMembers++ == 0) firstGccLtoMember = ArchiveFormat::Describe(*member);
        } catch (const InputError& error) {
            throw InputError(ArchiveFormat::Describe(*member) + ": " + error.Message());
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
