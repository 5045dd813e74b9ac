#include "elf_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "elf_image_builder.h"
#include "errors.h"

namespace {

using test::Bytes;

std::string NoName()
{
    return "field";
}

TEST(ByteSwap, ReversesByteOrder)
{
    static_assert(ELFFormat::Swap32(0x11223344U) == 0x44332211U);
    static_assert(ELFFormat::Swap16(0x1122U) == 0x2211U);
    static_assert(ELFFormat::Swap32(ELFFormat::Swap32(0xDEADBEEFU)) == 0xDEADBEEFU);
}

TEST(FieldRead, ReadsBigEndianValuesAtAnyOffset)
{
    const Bytes bytes{0xAA, 0x00, 0x00, 0x01, 0x20, 0x00, 0x28, 0xFF, 0xFE};
    const ImageView image(bytes);
    EXPECT_EQ(ELFFormat::Read32(image, 1, NoName), 288U);
    EXPECT_EQ(ELFFormat::Read16(image, 5, NoName), 40U);
    EXPECT_EQ(ELFFormat::Read16(image, 7, NoName), 65534U);  // unsigned, never negative
}

TEST(FieldRead, RefusesFieldsReachingPastTheEnd)
{
    const Bytes bytes(10, 0);
    const ImageView image(bytes);
    EXPECT_EQ(ELFFormat::Read32(image, 6, NoName), 0U);
    EXPECT_THROW(ELFFormat::Read32(image, 7, NoName), InputError);
    EXPECT_THROW(ELFFormat::Read16(image, 9, NoName), InputError);
    // Offsets near the top of the 64-bit range must not wrap around into the image.
    EXPECT_THROW(ELFFormat::Read32(image, UINT64_MAX - 1, NoName), InputError);
    try {
        ELFFormat::Read32(image, 8, [] { return std::string("sh_type of section header 3"); });
        FAIL() << "no exception";
    } catch (const InputError& error) {
        EXPECT_STREQ(error.what(), "sh_type of section header 3 (4 bytes at offset 0x8) lies outside the file (10 bytes)");
    }
}

TEST(FileHeader, ReadsTheSectionTableFields)
{
    Bytes bytes = test::StandardImage({}).bytes;
    test::Put32(bytes, 32, 0x01020304);
    test::Put16(bytes, 46, 0xFFFE);
    test::Put16(bytes, 48, 0x0100);
    const ELFFormat::FileHeader header = ELFFormat::ReadFileHeader(bytes);
    EXPECT_EQ(header.e_shoff, 0x01020304U);
    EXPECT_EQ(header.e_shentsize, 0xFFFEU);
    EXPECT_EQ(header.e_shnum, 0x0100U);
}

TEST(FileHeader, FiftyBytesHoldTheFieldsItReads)
{
    Bytes bytes = test::StandardImage({}).bytes;
    bytes.resize(50);
    EXPECT_NO_THROW(ELFFormat::ReadFileHeader(bytes));
    bytes.resize(49);
    EXPECT_THROW(ELFFormat::ReadFileHeader(bytes), InputError);
}

}  // namespace
