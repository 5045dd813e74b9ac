/*
 * Pins down how ELF fields are read from raw bytes: the byte swaps, the loads and checked reads
 * for a given byte order, and the reader of the file header. The checked reads take a callable
 * that names the field, and its text goes into the InputError thrown when the field runs past the
 * end. The header tests start from a generated image, overwrite fields or cut it short, then
 * compare what comes back.
 */
#include "elf_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "elf_image_builder.h"
#include "errors.h"

namespace {

using test::Bytes;

// For reads whose error text is not compared; the readers take a callable for the name, so the
// function itself is passed.
std::string NoName()
{
    return "field";
}

TEST(ByteSwap, ReversesByteOrder)
{
    // Evaluated while compiling, so the swaps must stay constexpr, and a wrong result stops the
    // build.
    static_assert(ELFFormat::Swap32(0x11223344U) == 0x44332211U);
    static_assert(ELFFormat::Swap16(0x1122U) == 0x2211U);
    static_assert(ELFFormat::Swap32(ELFFormat::Swap32(0xDEADBEEFU)) == 0xDEADBEEFU);
    static_assert(ELFFormat::Swap64(0x1122334455667788ULL) == 0x8877665544332211ULL);
}

TEST(FieldRead, ReadsEitherByteOrder)
{
    const Bytes bytes{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    const ByteView image(bytes);
    using ELFFormat::ByteOrder;
    EXPECT_EQ(ELFFormat::Load16(image, 0, ByteOrder::LittleEndian), 0x0201U);
    EXPECT_EQ(ELFFormat::Load32(image, 0, ByteOrder::LittleEndian), 0x04030201U);
    EXPECT_EQ(ELFFormat::LoadWord(image, 0, 8, ByteOrder::LittleEndian), 0x0807060504030201ULL);
    EXPECT_EQ(ELFFormat::LoadWord(image, 0, 8, ByteOrder::BigEndian), 0x0102030405060708ULL);
    // Bytes 4 to 7 are 05 06 07 08; the 4-byte word comes back widened, its upper half zero.
    EXPECT_EQ(ELFFormat::LoadWord(image, 4, 4, ByteOrder::BigEndian), 0x05060708ULL);
}

TEST(FieldRead, ReadsBigEndianValuesAtAnyOffset)
{
    const Bytes bytes{0xAA, 0x00, 0x00, 0x01, 0x20, 0x00, 0x28, 0xFF, 0xFE};
    const ByteView image(bytes);
    // Bytes 1 to 4 are 00 00 01 20, and 0x120 is 288; the odd offset shows that fields need no
    // alignment.
    EXPECT_EQ(ELFFormat::ReadWord(image, 1, 4, ELFFormat::ByteOrder::BigEndian, NoName), 288U);
    EXPECT_EQ(ELFFormat::Read16(image, 5, NoName), 40U);
    EXPECT_EQ(ELFFormat::Read16(image, 7, NoName), 65534U);  // unsigned, never negative
}

TEST(FieldRead, RefusesFieldsReachingPastTheEnd)
{
    const Bytes bytes(10, 0);
    const ByteView image(bytes);
    // Offset 6 plus 4 bytes ends exactly at 10, the last start that fits; offset 7 would need an
    // eleventh byte.
    EXPECT_EQ(ELFFormat::ReadWord(image, 6, 4, ELFFormat::ByteOrder::BigEndian, NoName), 0U);
    EXPECT_THROW(ELFFormat::ReadWord(image, 7, 4, ELFFormat::ByteOrder::BigEndian, NoName), InputError);
    EXPECT_THROW(ELFFormat::Read16(image, 9, NoName), InputError);
    // Offsets near the top of the 64-bit range must not wrap around into the image.
    EXPECT_THROW(ELFFormat::ReadWord(image, UINT64_MAX - 1, 4, ELFFormat::ByteOrder::BigEndian, NoName), InputError);
    // EXPECT_THROW checks only the type, so the text is compared here: the callable's name, the
    // offset in hex, the sizes in decimal.
    try {
        ELFFormat::ReadWord(image, 8, 4, ELFFormat::ByteOrder::BigEndian, [] { return std::string("sh_type of section header 3"); });
        FAIL() << "no exception";
    } catch (const InputError& error) {
        EXPECT_STREQ(error.what(), "sh_type of section header 3 (4 bytes at offset 0x8) lies outside the file (10 bytes)");
    }
}

TEST(FileHeader, ReadsTheSectionTableFields)
{
    Bytes bytes = test::StandardImage({}).bytes;
    // This offset lies far beyond the small image, yet must come back as stored: reading the
    // header does not check that the table fits.
    test::Put32(bytes, 32, 0x01020304);
    test::Put16(bytes, 46, 0xFFFE);
    test::Put16(bytes, 48, 0x0100);
    const ELFFormat::FileHeader header = ELFFormat::ReadFileHeader(bytes);
    EXPECT_EQ(header.e_shoff, 0x01020304U);
    EXPECT_EQ(header.e_shentsize, 0xFFFEU);
    EXPECT_EQ(header.e_shnum, 0x0100U);
}

TEST(FileHeader, ReadsEachClassAndByteOrderWhereItPutsTheFields)
{
    for (const test::Kind kind : test::EveryKind) {
        SCOPED_TRACE(kind.Name());
        test::Image image = test::StandardImage({}, kind);
        // Every byte of the value differs, so a half-width read or a wrong byte order shows.
        const std::uint64_t shoff = kind.is64 ? 0x0102030405060708ULL : 0x01020304U;
        image.PutHeaderField(32, shoff);
        image.PutHeaderField(46, 0xFFFE);
        image.PutHeaderField(48, 0x0100);
        const ELFFormat::FileHeader header = ELFFormat::ReadFileHeader(image.bytes);
        EXPECT_EQ(header.e_shoff, shoff);
        EXPECT_EQ(header.e_shentsize, 0xFFFEU);
        EXPECT_EQ(header.e_shnum, 0x0100U);
        // Compares addresses, so the header must point at the shared layout object itself, not at
        // an equal copy.
        EXPECT_EQ(header.kind.layout, kind.is64 ? &ELFFormat::Elf64Layout : &ELFFormat::Elf32Layout);
        EXPECT_EQ(header.kind.order == ELFFormat::ByteOrder::BigEndian, kind.bigEndian);
    }
}

TEST(FileHeader, SixtyTwoBytesHoldTheFieldsOfA64BitFile)
{
    Bytes bytes = test::StandardImage({}, {true, false}).bytes;
    // The 64-bit e_shnum sits at 0x3C and takes 2 bytes, so the last field read ends at 62, short
    // of the full 64-byte header.
    bytes.resize(62);
    EXPECT_NO_THROW(ELFFormat::ReadFileHeader(bytes));
    bytes.resize(61);
    EXPECT_THROW(ELFFormat::ReadFileHeader(bytes), InputError);
}

TEST(FileHeader, FiftyBytesHoldTheFieldsItReads)
{
    Bytes bytes = test::StandardImage({}).bytes;
    // Here e_shnum is at 48 and ends at 50, while the full header has 52 bytes.
    bytes.resize(50);
    EXPECT_NO_THROW(ELFFormat::ReadFileHeader(bytes));
    bytes.resize(49);
    EXPECT_THROW(ELFFormat::ReadFileHeader(bytes), InputError);
}

}  // namespace
