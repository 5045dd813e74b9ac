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
#include "symbol_scan.h"

namespace {

constexpr std::string_view ElfMagic = "\x7F" "ELF";
// How many of a member's first bytes a message shows when it is not ELF.
constexpr std::uint64_t StartShown = 8;

// "it starts with 42 43 C0 DE 35 14 00 00", and what those bytes are where that is plain: a
// member that is not ELF is most often LLVM bitcode (Clang's -flto), a Windows object or text.
std::string StartOf(ImageView file)
{
    if (file.empty()) return "it is empty";
    static constexpr std::string_view HexDigits = "0123456789ABCDEF";
    const ImageView start = file.first(std::min<std::uint64_t>(file.size(), StartShown));
    std::string text = "it starts with";
    for (const std::uint8_t byte : start) {
        text.append(" ").push_back(HexDigits[byte >> 4]);
        text.push_back(HexDigits[byte & 0xF]);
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

// The names of one member, appended to `bytes` one after another, their lengths to `lengths`.
// Returns whether the member has a symbol table.
bool AppendMemberNames(ImageView member, const RangeLoader& load, NameBytesBound& bound, std::pmr::vector<char>& bytes,
                       std::pmr::vector<std::uint32_t>& lengths)
{
    LoadRange(load, 0, std::min<std::uint64_t>(member.size(), StartShown));
    if (member.size() < ElfMagic.size() || std::memcmp(member.data(), ElfMagic.data(), ElfMagic.size()) != 0) {
        throw InputError("not an ELF file: " + StartOf(member));
    }
    const ELFFormat::FileHeader header = ELFFormat::ReadFileHeader(member, load);
    const SymbolTableLocation symbols = ScanSections(member, header, load);
    const NameList names = CollectFunctionNames(member, symbols, std::pmr::get_default_resource(), bound);
    for (const std::string_view name : names) {
        // A list reaches 4 GiB past its base; only a crafted archive's names come near that.
        if (name.size() >= NameList::Reach - bytes.size()) {
            throw InputError("the names of the archive's global function symbols add up to more than 4 GiB, more "
                             "than one list of names holds");
        }
        bytes.insert(bytes.end(), name.begin(), name.end());
        lengths.push_back(static_cast<std::uint32_t>(name.size()));
    }
    return symbols.present;
}

// Loads an archive's ranges. Most members of a library are small objects, a few KiB each, whose
// symbol data is most of their bytes: reading each range of each one costs a dozen system calls
// and fresh pages per member, many times what reading the bytes costs. So a small member is read
// whole, together with the members that follow it, in one step of at least StepBytes; a large
// member (one with debug data) is read range by range, as a single file is. Each step's memory
// is given back when the walk leaves it, each large member's when its names are out.
class ArchiveLoader {
public:
    explicit ArchiveLoader(const FileImage& archive) : archive_(archive) {}
    ArchiveLoader(const ArchiveLoader&) = delete;
    ArchiveLoader& operator=(const ArchiveLoader&) = delete;
    ~ArchiveLoader() { GiveBackRange(archive_, stepStart_, stepEnd_ - stepStart_); }

    // Loads [offset, offset + length) unless the current step holds it.
    void Load(std::uint64_t offset, std::uint64_t length) const
    {
        if (offset < stepStart_ || offset + length > stepEnd_) LoadRange(archive_.load, offset, length);
    }

    // Where the member's own ranges are to be loaded from: nowhere when it is present whole (in
    // the current step, or in a new step that it begins), else the archive's loader at its offset.
    RangeLoader MemberLoader(const ArchiveFormat::Member& member)
    {
        if (!archive_.load || InStep(member)) return {};
        const std::uint64_t end = MemberEnd(member);
        if (member.dataSize <= SmallMemberBytes) {
            GiveBackRange(archive_, stepStart_, stepEnd_ - stepStart_);
            stepStart_ = member.headerOffset;
            stepEnd_ = std::max(end, std::min<std::uint64_t>(archive_.size, stepStart_ + StepBytes));
            archive_.load(stepStart_, stepEnd_ - stepStart_);
            return {};
        }
        const std::uint64_t start = member.dataOffset;
        return [this, start](std::uint64_t offset, std::uint64_t length) { archive_.load(start + offset, length); };
    }

    // Called once the member's names are out: a large member's memory goes.
    void Done(const ArchiveFormat::Member& member) const
    {
        if (!InStep(member)) GiveBackRange(archive_, member.headerOffset, MemberEnd(member) - member.headerOffset);
    }

private:
    static std::uint64_t MemberEnd(const ArchiveFormat::Member& member) { return member.dataOffset + member.dataSize; }

    // Whether the current step holds the member, header and all.
    [[nodiscard]] bool InStep(const ArchiveFormat::Member& member) const
    {
        return member.headerOffset >= stepStart_ && MemberEnd(member) <= stepEnd_;
    }

    // Members up to this size are read whole, in steps of this many bytes.
    static constexpr std::uint64_t SmallMemberBytes = std::uint64_t{64} << 10;
    static constexpr std::uint64_t StepBytes = std::uint64_t{2} << 20;

    const FileImage& archive_;
    std::uint64_t stepStart_ = 0;
    std::uint64_t stepEnd_ = 0;
};

}  // namespace

// The members' names are copied out as each member is read: their string tables lie anywhere in
// an archive of any size, while a list reaches 4 GiB past its base, and a member's memory can go
// as soon as its names are out.
GatheredNames GatherArchiveNames(const FileImage& archive, std::pmr::memory_resource* memory)
{
    NameBytesBound bound(archive.size);
    auto bytes = std::make_unique<std::pmr::vector<char>>(memory);
    std::pmr::vector<std::uint32_t> lengths(memory);
    bool anyMember = false;
    bool anySymbolTable = false;
    ArchiveLoader loader(archive);
    ArchiveFormat::MemberWalk walk(archive.View(), [&loader](std::uint64_t offset, std::uint64_t length) {
        loader.Load(offset, length);
    });
    while (const std::optional<ArchiveFormat::Member> member = walk.Next()) {
        anyMember = true;
        try {
            const bool hasSymbolTable = AppendMemberNames(archive.View().subspan(member->dataOffset, member->dataSize),
                                                          loader.MemberLoader(*member), bound, *bytes, lengths);
            anySymbolTable = anySymbolTable || hasSymbolTable;
        } catch (const InputError& error) {
            throw InputError(ArchiveFormat::Describe(*member) + ": " + error.what());
        }
        loader.Done(*member);
    }

    GatheredNames gathered{NameList(bytes->data(), memory), nullptr, std::nullopt, {}};
    gathered.names.reserve(lengths.size());
    std::size_t offset = 0;
    for (const std::uint32_t length : lengths) {
        gathered.names.push_back(std::string_view(bytes->data() + offset, length));
        offset += length;
    }
    gathered.copiedBytes = std::move(bytes);
    if (!anyMember) {
        gathered.note = "an empty archive, so no names were compared";
    } else if (!anySymbolTable) {
        gathered.note = "no member has a symbol table (.symtab), so no names were compared";
    }
    return gathered;
}
