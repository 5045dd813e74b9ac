/*
 * Loads a file's section header table once and answers later queries from that copy. The
 * constructor settles how many headers there are and proves the table's range, which is why the
 * field readers index `table_` without a test. The offsets and sizes those headers hold are still
 * raw file values, so Contents and SectionNames check them before reading a section. Names take
 * two steps: SectionNames fetches the string table, then NameOf cuts views from it, valid only
 * while the caller keeps that table.
 */
#include "elf_sections.h"

#include <algorithm>

#include "errors.h"

using namespace ELFFormat;

namespace {

// a + b, or the largest value where the sum would wrap: an offset that far lies outside any file,
// and a check against the file's length then refuses it.
constexpr std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b)
{
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

}  // namespace

// The byte source is kept as a reference and `whole` as a view, so both must outlive this object.
ElfSections::ElfSections(const ByteSource& file, const FileHeader& header, std::string_view whole,
                         std::pmr::memory_resource* memory)
    : file_(file), header_(header), whole_(whole), memory_(memory), count_(header.e_shnum), stride_(header.e_shentsize)
{
    const ClassLayout& layout = *header.kind.layout;
    const std::uint64_t fileSize = file.Size();
    const std::uint64_t offset = header.e_shoff;
    // With no table, e_shnum is disregarded: all counts stay 0 and loops over the sections do
    // nothing.
    if (offset == 0) {
        count_ = 0;
        return;
    }
    if (count_ == 0) {
        const std::uint64_t countField = SaturatingAdd(offset, layout.sh_size);
        if (!FitsIn(fileSize, countField, layout.wordBytes)) {
            ThrowOutsideFile(fileSize, "sh_size of section header 0 (the extended section count)", countField,
                             layout.wordBytes, whole);
        }
        // Read straight from the file, because `table_` cannot be sized until the count is known.
        count_ = LoadWord(ReadOwned(file, countField, layout.wordBytes).View(), 0, layout.wordBytes, header.kind.order);
    }
    if (count_ == 0) return;
    // Never 0 from here on, so the `distinctCount_ - 1` below cannot wrap.
    distinctCount_ = stride_ == 0 ? 1 : count_;
    // Every header lies inside the file, the last one included; the test keeps the product of a
    // 64-bit count and the stride from wrapping.
    const bool fits = offset <= fileSize &&
                      (distinctCount_ - 1) <= (fileSize - offset) / std::max<std::uint64_t>(stride_, 1) &&
                      FitsIn(fileSize, offset + HeaderAt(distinctCount_ - 1), layout.sectionHeaderBytesRead);
    if (!fits) {
        throw InputError("section header table (" + std::to_string(count_) + " headers of " + std::to_string(stride_) +
                         " bytes at e_shoff " + Hex(offset) + ") runs past the end of " + std::string(whole) + " (" +
                         std::to_string(fileSize) + " bytes)");
    }
    // Ends at the last field read, not at count times stride: 3 headers with a stride of 64 take
    // 128 bytes plus sectionHeaderBytesRead.
    table_ = ReadOwned(file, offset, HeaderAt(distinctCount_ - 1) + layout.sectionHeaderBytesRead, memory);
}

std::uint32_t ElfSections::Name(std::uint64_t index) const
{
    return Load32(table_.View(), HeaderAt(index) + SH_NAME, header_.kind.order);
}

std::uint32_t ElfSections::Type(std::uint64_t index) const
{
    return Load32(table_.View(), HeaderAt(index) + SH_TYPE, header_.kind.order);
}

std::uint32_t ElfSections::Link(std::uint64_t index) const
{
    return Load32(table_.View(), HeaderAt(index) + header_.kind.layout->sh_link, header_.kind.order);
}

std::uint64_t ElfSections::Word(std::uint64_t index, std::uint64_t field) const
{
    return LoadWord(table_.View(), HeaderAt(index) + field, header_.kind.layout->wordBytes, header_.kind.order);
}

std::uint64_t ElfSections::Offset(std::uint64_t index) const { return Word(index, header_.kind.layout->sh_offset); }
std::uint64_t ElfSections::Size(std::uint64_t index) const { return Word(index, header_.kind.layout->sh_size); }
std::uint64_t ElfSections::EntrySize(std::uint64_t index) const { return Word(index, header_.kind.layout->sh_entsize); }

void ElfSections::CheckInsideFile(std::uint64_t index, const std::string& what) const
{
    if (!FitsIn(file_.Size(), Offset(index), Size(index))) {
        throw InputError(what + " with sh_offset " + Hex(Offset(index)) + " and sh_size " + std::to_string(Size(index)) +
                         " runs past the end of " + std::string(whole_) + " (" + std::to_string(file_.Size()) +
                         " bytes)");
    }
}

OwnedBytes ElfSections::Contents(std::uint64_t index, const std::string& what) const
{
    CheckInsideFile(index, what);
    return ReadOwned(file_, Offset(index), Size(index), memory_);
}

OwnedBytes ElfSections::SectionNames() const
{
    // The count test must come first: Link(0) below needs header 0 to be loaded.
    if (!header_.e_shstrndx || count_ == 0) return {};
    std::uint64_t namesIndex = *header_.e_shstrndx;
    // An index too large for e_shstrndx is kept in sh_link of header 0.
    if (namesIndex == SHN_XINDEX) namesIndex = Link(0);
    // The index is tested before Offset and Size use it to reach into the table.
    if (namesIndex >= count_ || !FitsIn(file_.Size(), Offset(namesIndex), Size(namesIndex))) return {};
    return ReadOwned(file_, Offset(namesIndex), Size(namesIndex), memory_);
}

std::string_view ElfSections::NameOf(const OwnedBytes& sectionNames, std::uint64_t index) const
{
    const std::string_view text(reinterpret_cast<const char*>(sectionNames.data()), sectionNames.size());
    const std::uint32_t name = Name(index);
    // Also keeps substr from throwing, which it does for a start beyond the end.
    if (name >= text.size()) return {};
    const std::string_view rest = text.substr(name);
    return rest.substr(0, rest.find('\0'));
}

bool ElfSections::AnyNameStartsWith(const OwnedBytes& sectionNames, std::string_view prefix) const
{
    // Distinct headers are enough: with a stride of 0, a huge count would only repeat the same
    // header.
    for (std::uint64_t index = 0; index < distinctCount_; ++index) {
        if (NameOf(sectionNames, index).starts_with(prefix)) return true;
    }
    return false;
}
