#pragma once

#include <cstdint>
#include <string>

#include "file_image.h"

// The ELF32 big-endian structures this tool reads, and bounds-checked reads of their fields.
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

inline constexpr std::uint32_t SHT_SYMTAB = 2;
inline constexpr std::uint32_t SHT_STRTAB = 3;
inline constexpr std::uint8_t STB_GLOBAL = 1;
inline constexpr std::uint8_t STT_FUNC = 2;
inline constexpr std::uint8_t GlobalFunctionInfo = (STB_GLOBAL << 4) | STT_FUNC;

inline constexpr std::uint8_t ELFCLASS32 = 1;
inline constexpr std::uint8_t ELFDATA2MSB = 2;

// File header fields.
inline constexpr std::uint64_t EI_CLASS = 4;
inline constexpr std::uint64_t EI_DATA = 5;
inline constexpr std::uint64_t E_SHOFF = 32;
inline constexpr std::uint64_t E_SHENTSIZE = 46;
inline constexpr std::uint64_t E_SHNUM = 48;

// Section header fields and the span they cover.
inline constexpr std::uint64_t SH_TYPE = 4;
inline constexpr std::uint64_t SH_OFFSET = 16;
inline constexpr std::uint64_t SH_SIZE = 20;
inline constexpr std::uint64_t SH_LINK = 24;
inline constexpr std::uint64_t SH_ENTSIZE = 36;
inline constexpr std::uint64_t SectionHeaderBytesRead = 40;

// Symbol entry fields and the span they cover.
inline constexpr std::uint64_t ST_NAME = 0;
inline constexpr std::uint64_t ST_INFO = 12;
inline constexpr std::uint64_t SymbolEntryBytesRead = 16;

// The header fields that locate the section header table.
struct FileHeader {
    std::uint32_t e_shoff = 0;
    std::uint32_t e_shentsize = 0;
    std::uint32_t e_shnum = 0;
};

// True when [offset, offset + length) lies inside the image. Offsets are 64-bit so nothing wraps.
constexpr bool FitsInImage(ImageView image, std::uint64_t offset, std::uint64_t length)
{
    return offset <= image.size() && length <= image.size() - offset;
}

// Unchecked loads: the caller has made sure the bytes lie inside the image. The bytes are
// gathered as a little-endian word and swapped, which yields the big-endian value on any host.
inline std::uint32_t Load32(ImageView image, std::uint64_t offset)
{
    const std::uint8_t* p = image.data() + offset;
    const std::uint32_t littleEndian = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                       (static_cast<std::uint32_t>(p[2]) << 16) |
                                       (static_cast<std::uint32_t>(p[3]) << 24);
    return Swap32(littleEndian);
}

inline std::uint32_t Load16(ImageView image, std::uint64_t offset)
{
    const std::uint8_t* p = image.data() + offset;
    const auto littleEndian = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    return Swap16(littleEndian);
}

// Throws InputError saying that `what`, `length` bytes at `offset`, lies outside the file.
[[noreturn]] void ThrowOutsideFile(ImageView image, const std::string& what, std::uint64_t offset,
                                   std::uint64_t length);

// Checked reads: `describe` names the field for the error message and runs only on failure.
template <class Describe>
std::uint32_t Read32(ImageView image, std::uint64_t offset, Describe&& describe)
{
    if (!FitsInImage(image, offset, 4)) ThrowOutsideFile(image, describe(), offset, 4);
    return Load32(image, offset);
}

template <class Describe>
std::uint32_t Read16(ImageView image, std::uint64_t offset, Describe&& describe)
{
    if (!FitsInImage(image, offset, 2)) ThrowOutsideFile(image, describe(), offset, 2);
    return Load16(image, offset);
}

// Checks the identification bytes (ELF magic, 32-bit class, big-endian data) and reads the
// fields that locate the section header table.
FileHeader ReadFileHeader(ImageView image);

// "0x" followed by the value in hexadecimal, for messages about offsets.
std::string Hex(std::uint64_t value);

}  // namespace ELFFormat
