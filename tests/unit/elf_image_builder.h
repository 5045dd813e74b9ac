#pragma once

// Writes small ELF images for the tests, of either class and byte order: the file header, then
// the section header table (null section first), then each section's contents in order.

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace test {

using Bytes = std::vector<std::uint8_t>;

// Which kind of ELF file to write.
struct Kind {
    bool is64 = false;
    bool bigEndian = true;

    [[nodiscard]] std::uint32_t HeaderBytes() const { return is64 ? 64 : 52; }
    [[nodiscard]] std::uint32_t SectionHeaderBytes() const { return is64 ? 64 : 40; }
    [[nodiscard]] std::uint32_t SymbolBytes() const { return is64 ? 24 : 16; }
    [[nodiscard]] std::string Name() const
    {
        return std::string(is64 ? "64-bit " : "32-bit ") + (bigEndian ? "big-endian" : "little-endian");
    }
};

inline constexpr Kind BigEndian32{false, true};
inline const std::vector<Kind> EveryKind{{false, true}, {false, false}, {true, true}, {true, false}};

inline void PutUnsigned(Bytes& bytes, std::uint64_t offset, std::uint64_t value, int width, bool bigEndian)
{
    for (int index = 0; index < width; ++index) {
        const int shift = 8 * (bigEndian ? width - 1 - index : index);
        bytes.at(offset + index) = static_cast<std::uint8_t>(value >> shift);
    }
}

// Big-endian writes, as in the 32-bit big-endian files most tests use.
inline void Put32(Bytes& bytes, std::uint64_t offset, std::uint32_t value)
{
    PutUnsigned(bytes, offset, value, 4, true);
}

inline void Put16(Bytes& bytes, std::uint64_t offset, std::uint32_t value)
{
    PutUnsigned(bytes, offset, value, 2, true);
}

struct Section {
    std::uint32_t type = 1;
    Bytes contents;
    std::uint32_t link = 0;
    std::uint32_t entsize = 0;
};

struct Symbol {
    std::string name;
    std::uint8_t info = 0x12;
    std::uint16_t shndx = 1;
};

// A string table holding `names` after the leading empty string; offsets[i] locates names[i].
struct StringTable {
    Bytes bytes{0};
    std::vector<std::uint32_t> offsets;

    explicit StringTable(const std::vector<std::string>& names)
    {
        for (const std::string& name : names) {
            offsets.push_back(static_cast<std::uint32_t>(bytes.size()));
            bytes.insert(bytes.end(), name.begin(), name.end());
            bytes.push_back(0);
        }
    }
};

// Symbol entries (the null symbol first) `entsize` bytes apart (by default the kind's own size),
// naming into `strings`.
inline Bytes SymbolEntries(const std::vector<Symbol>& symbols, const StringTable& strings, std::uint32_t entsize = 0,
                           Kind kind = BigEndian32)
{
    if (entsize == 0) entsize = kind.SymbolBytes();
    Bytes entries(entsize * (symbols.size() + 1), 0);
    for (std::size_t index = 0; index < symbols.size(); ++index) {
        const std::uint64_t entry = entsize * (index + 1);
        PutUnsigned(entries, entry, strings.offsets.at(index), 4, kind.bigEndian);
        entries.at(entry + (kind.is64 ? 4 : 12)) = symbols[index].info;
        PutUnsigned(entries, entry + (kind.is64 ? 6 : 14), symbols[index].shndx, 2, kind.bigEndian);
    }
    return entries;
}

inline std::vector<std::string> NamesOf(const std::vector<Symbol>& symbols)
{
    std::vector<std::string> names;
    for (const Symbol& symbol : symbols) names.push_back(symbol.name);
    return names;
}

struct Image {
    Kind kind;
    Bytes bytes;
    std::uint64_t shoff = 0;
    std::uint32_t shentsize = 40;
    std::vector<std::uint64_t> contentOffsets;  // file offset of each section's contents, by index

    [[nodiscard]] std::uint64_t SectionHeader(std::uint64_t index) const { return shoff + index * shentsize; }

    // Writes a field of the section header `index`, named by its offset in the 32-bit layout
    // (sh_offset 16, sh_size 20, sh_link 24, sh_entsize 36), where the kind puts it.
    void PutSectionField(std::uint64_t index, std::uint64_t field32, std::uint64_t value)
    {
        std::uint64_t field = field32;
        int width = 4;
        if (kind.is64) {
            // sh_link stays 4 bytes wide; sh_offset, sh_size and sh_entsize grow to 8.
            field = field32 == 16 ? 24 : field32 == 20 ? 32 : field32 == 24 ? 40 : field32 == 36 ? 56 : field32;
            width = field32 == 16 || field32 == 20 || field32 == 36 ? 8 : 4;
        }
        PutUnsigned(bytes, SectionHeader(index) + field, value, width, kind.bigEndian);
    }

    // Writes e_shoff, e_shentsize or e_shnum, named by its offset in the 32-bit header (32, 46, 48).
    void PutHeaderField(std::uint64_t field32, std::uint64_t value)
    {
        if (!kind.is64) {
            PutUnsigned(bytes, field32, value, field32 == 32 ? 4 : 2, kind.bigEndian);
            return;
        }
        const std::uint64_t field = field32 == 32 ? 0x28 : field32 == 46 ? 0x3A : 0x3C;
        PutUnsigned(bytes, field, value, field32 == 32 ? 8 : 2, kind.bigEndian);
    }
};

// Section indices start at 1: the null section comes first in the table.
inline Image BuildImage(const std::vector<Section>& sections, std::uint32_t shentsize = 0, Kind kind = BigEndian32)
{
    if (shentsize == 0) shentsize = kind.SectionHeaderBytes();
    Image image;
    image.kind = kind;
    image.shoff = kind.HeaderBytes();
    image.shentsize = shentsize;
    const std::uint64_t count = sections.size() + 1;
    // Room for the whole last header even when the stride is shorter than a header.
    image.bytes.assign(image.shoff + std::max<std::uint64_t>(count * shentsize,
                                                            (count - 1) * shentsize + kind.SectionHeaderBytes()),
                       0);
    const Bytes ident{0x7F, 'E', 'L', 'F', static_cast<std::uint8_t>(kind.is64 ? 2 : 1),
                      static_cast<std::uint8_t>(kind.bigEndian ? 2 : 1), 1};
    std::copy(ident.begin(), ident.end(), image.bytes.begin());
    const bool big = kind.bigEndian;
    PutUnsigned(image.bytes, 16, 1, 2, big);   // e_type: relocatable
    PutUnsigned(image.bytes, 18, kind.is64 ? 62 : 20, 2, big);  // e_machine: x86-64 or PowerPC
    PutUnsigned(image.bytes, 20, 1, 4, big);   // e_version
    PutUnsigned(image.bytes, kind.is64 ? 0x34 : 40, kind.HeaderBytes(), 2, big);  // e_ehsize
    image.PutHeaderField(32, image.shoff);
    image.PutHeaderField(46, shentsize);
    image.PutHeaderField(48, count);

    image.contentOffsets.push_back(0);
    for (std::size_t index = 0; index < sections.size(); ++index) {
        const Section& section = sections[index];
        const std::uint64_t header = image.SectionHeader(index + 1);
        const std::uint64_t offset = image.bytes.size();
        image.contentOffsets.push_back(offset);
        PutUnsigned(image.bytes, header + 4, section.type, 4, big);
        image.PutSectionField(index + 1, 16, offset);
        image.PutSectionField(index + 1, 20, section.contents.size());
        image.PutSectionField(index + 1, 24, section.link);
        image.PutSectionField(index + 1, 36, section.entsize);
        image.bytes.insert(image.bytes.end(), section.contents.begin(), section.contents.end());
    }
    return image;
}

// The usual layout: [1] .text, [2] .symtab linked to [3] .strtab, [4] .shstrtab.
inline Image StandardImage(const std::vector<Symbol>& symbols, Kind kind = BigEndian32)
{
    const StringTable strings(NamesOf(symbols));
    const StringTable sectionNames({".text", ".symtab", ".strtab", ".shstrtab"});
    return BuildImage(
        {
            {1, Bytes(8, 0x60)},
            {2, SymbolEntries(symbols, strings, 0, kind), 3, kind.SymbolBytes()},
            {3, strings.bytes},
            {3, sectionNames.bytes},
        },
        0, kind);
}

// A 32-bit big-endian file whose global function symbols all name the same string.
inline Bytes SharedNames(std::size_t symbolCount, std::size_t nameLength)
{
    const StringTable strings({std::string(nameLength, 'n')});
    Bytes entries(16 * (symbolCount + 1), 0);
    for (std::size_t index = 1; index <= symbolCount; ++index) {
        Put32(entries, 16 * index, strings.offsets[0]);
        entries[16 * index + 12] = 0x12;
    }
    return BuildImage({{2, entries, 2, 16}, {3, strings.bytes}}).bytes;
}

}  // namespace test
