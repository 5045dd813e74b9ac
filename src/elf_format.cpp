#include "elf_format.h"

#include <array>
#include <charconv>
#include <cstring>

#include "errors.h"

namespace ELFFormat {

std::string Hex(std::uint64_t value)
{
    std::array<char, 16> digits{};
    const auto converted = std::to_chars(digits.data(), digits.data() + digits.size(), value, 16);
    return "0x" + std::string(digits.data(), converted.ptr);
}

void ThrowOutsideFile(ImageView image, const std::string& what, std::uint64_t offset, std::uint64_t length)
{
    throw InputError(what + " (" + std::to_string(length) + " bytes at offset " + Hex(offset) +
                     ") lies outside the file (" + std::to_string(image.size()) + " bytes)");
}

namespace {

[[noreturn]] void ThrowNotBigEndianElf32(const std::string& why)
{
    throw InputError("not a 32-bit big-endian ELF file (" + why + ")");
}

}  // namespace

FileHeader ReadFileHeader(ImageView image)
{
    static constexpr std::array<std::uint8_t, 4> magic{0x7F, 'E', 'L', 'F'};
    if (image.empty()) ThrowNotBigEndianElf32("the file is empty");
    if (image.size() < magic.size() || std::memcmp(image.data(), magic.data(), magic.size()) != 0)
        ThrowNotBigEndianElf32("it does not start with the ELF magic bytes 7F 45 4C 46");
    if (image.size() <= EI_DATA) ThrowNotBigEndianElf32("it ends inside the identification bytes");
    if (image[EI_CLASS] != ELFCLASS32)
        ThrowNotBigEndianElf32("class byte is " + std::to_string(image[EI_CLASS]) + ", 32-bit files have 1");
    if (image[EI_DATA] != ELFDATA2MSB)
        ThrowNotBigEndianElf32("data byte is " + std::to_string(image[EI_DATA]) + ", big-endian files have 2");

    FileHeader header;
    header.e_shoff = Read32(image, E_SHOFF, [] { return std::string("e_shoff"); });
    header.e_shentsize = Read16(image, E_SHENTSIZE, [] { return std::string("e_shentsize"); });
    header.e_shnum = Read16(image, E_SHNUM, [] { return std::string("e_shnum"); });
    return header;
}

}  // namespace ELFFormat
