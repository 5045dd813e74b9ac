#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "byte_source.h"
#include "word_load.h"

// The ELF structures this tool reads, in both classes (32- and 64-bit) and both byte orders, and
// bounds-checked reads of their fields.
namespace ELFFormat {

// Reverses the byte order of a 32-bit value.
constexpr std::uint32_t Swap32(std::uint32_t value)
{
    return (value >> 24) | ((value >> 8) & 0x0000FF00U) | ((value << 8) & 0x00FF0000U) | (value << 24);
}

// Exchanges the two bytes of a 16-bit value.
constexpr std::uint16_t Swap16(std::uint16_t value)
{
    return static_cast<std::uint16_t>((value >> 8) | (value << 8));
}

// Reverses the byte order of a 64-bit value.
constexpr std::uint64_t Swap64(std::uint64_t value)
{
    return (static_cast<std::uint64_t>(Swap32(static_cast<std::uint32_t>(value))) << 32) |
           Swap32(static_cast<std::uint32_t>(value >> 32));
}

inline constexpr std::uint32_t SHT_SYMTAB = 2;
inline constexpr std::uint32_t SHT_STRTAB = 3;
inline constexpr std::uint32_t SHT_DYNSYM = 11;
inline constexpr std::uint8_t STB_GLOBAL = 1;
inline constexpr std::uint8_t STT_FUNC = 2;
inline constexpr std::uint8_t GlobalFunctionInfo = (STB_GLOBAL << 4) | STT_FUNC;

inline constexpr std::uint8_t ELFCLASS32 = 1;
inline constexpr std::uint8_t ELFCLASS64 = 2;
inline constexpr std::uint8_t ELFDATA2LSB = 1;
inline constexpr std::uint8_t ELFDATA2MSB = 2;

// Identification bytes.
inline constexpr std::uint64_t EI_CLASS = 4;
inline constexpr std::uint64_t EI_DATA = 5;

// Where the fields this tool reads lie in one class of file, and how wide its offsets and sizes
// are. The other fields, and the byte order, do not depend on the class.
struct ClassLayout {
    std::uint64_t wordBytes;  // e_shoff, sh_offset, sh_size, sh_entsize
    // File header.
    std::uint64_t e_shoff;
    std::uint64_t e_shentsize;
    std::uint64_t e_shnum;
    // Section header; sh_type (4 bytes) and sh_link (4 bytes) have fixed offsets below.
    std::uint64_t sh_offset;
    std::uint64_t sh_size;
    std::uint64_t sh_link;
    std::uint64_t sh_entsize;
    std::uint64_t sectionHeaderBytesRead;  // the span from the header's start to its last field read
    // Symbol entry; st_name (4 bytes) is first in both.
    std::uint64_t st_info;
    std::uint64_t symbolEntryBytesRead;
    // File header: the index of the section that holds the section names.
    std::uint64_t e_shstrndx;
};

inline constexpr std::uint64_t SH_NAME = 0;
inline constexpr std::uint64_t SH_TYPE = 4;
// e_shstrndx when the index is kept in sh_link of section header 0.
inline constexpr std::uint32_t SHN_XINDEX = 0xFFFF;
inline constexpr std::uint64_t ST_NAME = 0;

inline constexpr ClassLayout Elf32Layout{4, 32, 46, 48, 16, 20, 24, 36, 40, 12, 16, 50};
inline constexpr ClassLayout Elf64Layout{8, 0x28, 0x3A, 0x3C, 24, 32, 40, 56, 64, 4, 24, 0x3E};

enum class ByteOrder { LittleEndian, BigEndian };

// What the identification bytes say: the class's layout and the byte order.
struct FileKind {
    const ClassLayout* layout = &Elf32Layout;
    ByteOrder order = ByteOrder::BigEndian;
};

// The header fields that locate the section header table, and the kind of file they come from.
struct FileHeader {
    FileKind kind;
    std::uint64_t e_shoff = 0;
    std::uint32_t e_shentsize = 0;
    std::uint32_t e_shnum = 0;
    // The index of the section names' table, where the file is long enough to hold the field;
    // nothing the scan needs, so a file cut before it is not refused for it.
    std::optional<std::uint32_t> e_shstrndx;
};

// True when [offset, offset + length) lies inside `size` bytes. Offsets are 64-bit so nothing wraps.
constexpr bool FitsIn(std::uint64_t size, std::uint64_t offset, std::uint64_t length)
{
    return offset <= size && length <= size - offset;
}

constexpr bool FitsIn(ByteView bytes, std::uint64_t offset, std::uint64_t length)
{
    return FitsIn(bytes.size(), offset, length);
}

// Unchecked loads: the caller has made sure the bytes lie inside the image. The bytes are
// gathered as a little-endian word, and swapped for a big-endian field, which yields the field's
// value on any host.
template <class Word>
Word LoadLittleEndian(ByteView image, std::uint64_t offset)
{
    return ::LoadLittleEndian<Word>(image.data() + offset);
}

template <ByteOrder Order = ByteOrder::BigEndian>
std::uint16_t Load16(ByteView image, std::uint64_t offset)
{
    const auto littleEndian = LoadLittleEndian<std::uint16_t>(image, offset);
    return Order == ByteOrder::BigEndian ? Swap16(littleEndian) : littleEndian;
}

template <ByteOrder Order = ByteOrder::BigEndian>
std::uint32_t Load32(ByteView image, std::uint64_t offset)
{
    const auto littleEndian = LoadLittleEndian<std::uint32_t>(image, offset);
    return Order == ByteOrder::BigEndian ? Swap32(littleEndian) : littleEndian;
}

template <ByteOrder Order = ByteOrder::BigEndian>
std::uint64_t Load64(ByteView image, std::uint64_t offset)
{
    const auto littleEndian = LoadLittleEndian<std::uint64_t>(image, offset);
    return Order == ByteOrder::BigEndian ? Swap64(littleEndian) : littleEndian;
}

// The same loads with the byte order known only at run time.
inline std::uint32_t Load16(ByteView image, std::uint64_t offset, ByteOrder order)
{
    return order == ByteOrder::BigEndian ? Load16<ByteOrder::BigEndian>(image, offset)
                                         : Load16<ByteOrder::LittleEndian>(image, offset);
}

inline std::uint32_t Load32(ByteView image, std::uint64_t offset, ByteOrder order)
{
    return order == ByteOrder::BigEndian ? Load32<ByteOrder::BigEndian>(image, offset)
                                         : Load32<ByteOrder::LittleEndian>(image, offset);
}

// A field of 4 or 8 bytes, as offsets and sizes are in the two classes.
inline std::uint64_t LoadWord(ByteView image, std::uint64_t offset, std::uint64_t width, ByteOrder order)
{
    if (width == 4) return Load32(image, offset, order);
    return order == ByteOrder::BigEndian ? Load64<ByteOrder::BigEndian>(image, offset)
                                         : Load64<ByteOrder::LittleEndian>(image, offset);
}

// Throws InputError saying that `what`, `length` bytes at `offset`, lies outside `whole` ("the
// file", or "the member" of an archive) of `wholeSize` bytes.
[[noreturn]] void ThrowOutsideFile(std::uint64_t wholeSize, const std::string& what, std::uint64_t offset,
                                   std::uint64_t length, std::string_view whole = "the file");

// Checked reads: `describe` names the field for the error message and runs only on failure.
template <class Describe>
std::uint64_t ReadWord(ByteView image, std::uint64_t offset, std::uint64_t width, ByteOrder order,
                       Describe&& describe, std::string_view whole = "the file")
{
    if (!FitsIn(image, offset, width)) ThrowOutsideFile(image.size(), describe(), offset, width, whole);
    return LoadWord(image, offset, width, order);
}

template <class Describe>
std::uint32_t Read16(ByteView image, std::uint64_t offset, Describe&& describe,
                     ByteOrder order = ByteOrder::BigEndian, std::string_view whole = "the file")
{
    if (!FitsIn(image, offset, 2)) ThrowOutsideFile(image.size(), describe(), offset, 2, whole);
    return Load16(image, offset, order);
}

// The file header's size in the larger class: every field the header read takes lies before it.
inline constexpr std::uint64_t FileHeaderBytes = 64;

// True when the bytes start with the ELF magic bytes 7F 45 4C 46.
bool StartsWithElfMagic(ByteView start);

// Checks the identification bytes (ELF magic, a known class and byte order) and reads the fields
// that locate the section header table, from the file's first FileHeaderBytes bytes (or the whole
// of a shorter file). `whole` names the file in messages ("the member" of an archive).
FileHeader ReadFileHeader(ByteView start, std::string_view whole = "the file");

// "0x" followed by the value in hexadecimal, for messages about offsets.
std::string Hex(std::uint64_t value);

}  // namespace ELFFormat
