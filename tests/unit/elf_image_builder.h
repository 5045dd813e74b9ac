#pragma once

// Writes small 32-bit big-endian ELF images for the tests: the file header, then the section
// header table (null section first), then each section's contents in order.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace test {

using Bytes = std::vector<std::uint8_t>;

inline void Put32(Bytes& bytes, std::uint64_t offset, std::uint32_t value)
{
    for (int index = 0; index < 4; ++index) bytes.at(offset + index) = static_cast<std::uint8_t>(value >> (24 - 8 * index));
}

inline void Put16(Bytes& bytes, std::uint64_t offset, std::uint32_t value)
{
    bytes.at(offset) = static_cast<std::uint8_t>(value >> 8);
    bytes.at(offset + 1) = static_cast<std::uint8_t>(value);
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

// Symbol entries (the null symbol first) of `entsize` bytes each, naming into `strings`.
inline Bytes SymbolEntries(const std::vector<Symbol>& symbols, const StringTable& strings, std::uint32_t entsize = 16)
{
    Bytes entries(entsize * (symbols.size() + 1), 0);
    for (std::size_t index = 0; index < symbols.size(); ++index) {
        const std::uint64_t entry = entsize * (index + 1);
        Put32(entries, entry, strings.offsets.at(index));
        entries.at(entry + 12) = symbols[index].info;
        Put16(entries, entry + 14, symbols[index].shndx);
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
    Bytes bytes;
    std::uint64_t shoff = 0;
    std::uint32_t shentsize = 40;
    std::vector<std::uint64_t> contentOffsets;  // file offset of each section's contents, by index

    [[nodiscard]] std::uint64_t SectionHeader(std::uint64_t index) const { return shoff + index * shentsize; }
};

// Section indices start at 1: the null section comes first in the table.
inline Image BuildImage(const std::vector<Section>& sections, std::uint32_t shentsize = 40)
{
    Image image;
    image.shoff = 52;
    image.shentsize = shentsize;
    const std::uint64_t count = sections.size() + 1;
    image.bytes.assign(image.shoff + count * shentsize, 0);
    const Bytes ident{0x7F, 'E', 'L', 'F', 1, 2, 1};
    std::copy(ident.begin(), ident.end(), image.bytes.begin());
    Put16(image.bytes, 16, 1);   // e_type: relocatable
    Put16(image.bytes, 18, 20);  // e_machine: PowerPC
    Put32(image.bytes, 20, 1);   // e_version
    Put32(image.bytes, 32, static_cast<std::uint32_t>(image.shoff));
    Put16(image.bytes, 40, 52);  // e_ehsize
    Put16(image.bytes, 46, shentsize);
    Put16(image.bytes, 48, static_cast<std::uint32_t>(count));

    image.contentOffsets.push_back(0);
    for (std::size_t index = 0; index < sections.size(); ++index) {
        const Section& section = sections[index];
        const std::uint64_t header = image.SectionHeader(index + 1);
        const std::uint64_t offset = image.bytes.size();
        image.contentOffsets.push_back(offset);
        Put32(image.bytes, header + 4, section.type);
        Put32(image.bytes, header + 16, static_cast<std::uint32_t>(offset));
        Put32(image.bytes, header + 20, static_cast<std::uint32_t>(section.contents.size()));
        Put32(image.bytes, header + 24, section.link);
        Put32(image.bytes, header + 36, section.entsize);
        image.bytes.insert(image.bytes.end(), section.contents.begin(), section.contents.end());
    }
    return image;
}

// The usual layout: [1] .text, [2] .symtab linked to [3] .strtab, [4] .shstrtab.
inline Image StandardImage(const std::vector<Symbol>& symbols)
{
    const StringTable strings(NamesOf(symbols));
    const StringTable sectionNames({".text", ".symtab", ".strtab", ".shstrtab"});
    return BuildImage({
        {1, Bytes(8, 0x60)},
        {2, SymbolEntries(symbols, strings), 3, 16},
        {3, strings.bytes},
        {3, sectionNames.bytes},
    });
}

}  // namespace test
