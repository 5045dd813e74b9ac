/*
 * Turns the first bytes of an ELF file into the fields that locate its section header table, and
 * words the errors for what lies outside the file. ReadFileHeader settles class and byte order
 * first, because the class gives the field offsets and the order decides how each field is loaded.
 * The fields are returned as read, without checking that the table they describe fits the file.
 */
#include "elf_format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "errors.h"

namespace ELFFormat {

std::string Hex(std::uint64_t value)
{
    // Sixteen digits hold the largest 64-bit value, so the conversion always fits; it writes no
    // terminator, hence the end taken from converted.ptr.
    std::array<char, 16> digits{};
    const auto converted = std::to_chars(digits.data(), digits.data() + digits.size(), value, 16);
    return "0x" + std::string(digits.data(), converted.ptr);
}

void ThrowOutsideFile(std::uint64_t wholeSize, const std::string& what, std::uint64_t offset, std::uint64_t length,
                      std::string_view whole)
{
    throw InputError(what + " (" + std::to_string(length) + " bytes at offset " + Hex(offset) + ") lies outside " +
                     std::string(whole) + " (" + std::to_string(wholeSize) + " bytes)");
}

namespace {

[[noreturn]] void ThrowNotElf(const std::string& why)
{
    throw InputError("not an ELF file (" + why + ")");
}

}  // namespace

bool StartsWithElfMagic(ByteView start)
{
    static constexpr std::array<std::uint8_t, 4> magic{0x7F, 'E', 'L', 'F'};
    // The size test must come first, or memcmp would read past a shorter start.
    return start.size() >= magic.size() && std::memcmp(start.data(), magic.data(), magic.size()) == 0;
}

FileHeader ReadFileHeader(ByteView start, std::string_view whole)
{
    if (start.empty()) ThrowNotElf("the file is empty");
    if (!StartsWithElfMagic(start))
        ThrowNotElf("it does not start with the ELF magic bytes 7F 45 4C 46");
    // Passing this means at least 6 bytes, which keeps both indexed reads below in range.
    if (start.size() <= EI_DATA) ThrowNotElf("it ends inside the identification bytes");

    FileHeader header;
    switch (start[EI_CLASS]) {
    case ELFCLASS32: header.kind.layout = &Elf32Layout; break;
    case ELFCLASS64: header.kind.layout = &Elf64Layout; break;
    default:
        throw InputError("unknown ELF class (ELF class byte is " + std::to_string(start[EI_CLASS]) +
                         "; 1 (32-bit) and 2 (64-bit) are known)");
    }
    switch (start[EI_DATA]) {
    case ELFDATA2LSB: header.kind.order = ByteOrder::LittleEndian; break;
    case ELFDATA2MSB: header.kind.order = ByteOrder::BigEndian; break;
    default:
        throw InputError("unknown ELF byte order (ELF data byte is " + std::to_string(start[EI_DATA]) +
                         "; 1 (little-endian) and 2 (big-endian) are known)");
    }

    const ClassLayout& layout = *header.kind.layout;
    const ByteOrder order = header.kind.order;
    header.e_shoff =
        ReadWord(start, layout.e_shoff, layout.wordBytes, order, [] { return std::string("e_shoff"); }, whole);
    header.e_shentsize = Read16(start, layout.e_shentsize, [] { return std::string("e_shentsize"); }, order, whole);
    header.e_shnum = Read16(start, layout.e_shnum, [] { return std::string("e_shnum"); }, order, whole);
    // In a 64-bit file e_shnum ends at byte 62 and this field at 64, so a 62-byte start passes the
    // reads above and leaves e_shstrndx empty.
    if (FitsIn(start, layout.e_shstrndx, 2)) header.e_shstrndx = Load16(start, layout.e_shstrndx, order);
    return header;
}

}  // namespace ELFFormat
