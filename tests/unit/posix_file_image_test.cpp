// The POSIX file image on real files: a mapping that the file may shrink under or change under.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "elf_format.h"
#include "elf_image_builder.h"
#include "errors.h"
#include "platform.h"
#include "symbol_scan.h"
#include "test_comparisons.h"
#include "test_names.h"
#include "twin_report.h"

namespace {

using test::Bytes;

constexpr std::size_t PageBytes = 4096;

// An image whose symbols' names make up its last bytes, with the file a whole number of pages
// long, so that a scan for a terminator past the last name would run off the mapping.
Bytes NamesEndingTheFile(const std::vector<test::Symbol>& symbols)
{
    const test::StringTable strings(test::NamesOf(symbols));
    const auto build = [&](std::size_t padding) {
        return test::BuildImage({{1, Bytes(padding, 0x60)},
                                 {2, test::SymbolEntries(symbols, strings), 3, 16},
                                 {3, strings.bytes}})
            .bytes;
    };
    const std::size_t unpadded = build(0).size();
    return build(PageBytes + (PageBytes - unpadded % PageBytes) % PageBytes);
}

class PosixFileImage : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = ::testing::TempDir() + "twinscan-image-XXXXXX";
        const int fd = ::mkstemp(pattern.data());
        ASSERT_GE(fd, 0);
        ::close(fd);
        path_ = pattern;
    }
    void TearDown() override { ::unlink(path_.c_str()); }

    void Write(const Bytes& bytes, off_t at = 0) const
    {
        const int fd = ::open(path_.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    }

    std::string path_;
};

TEST_F(PosixFileImage, HoldsTheWholeFileAtFileOffsets)
{
    const Bytes bytes = NamesEndingTheFile({{"foo"}, {"FOO32"}});
    Write(bytes);
    const FileImage image = Platform::ReadFileImage(path_);
    ASSERT_EQ(image.size, bytes.size());
    EXPECT_EQ(Bytes(image.data, image.data + image.size), bytes);
    EXPECT_TRUE(image.StillWhole());
}

// Cut to its first page after loading, the file can no longer back the rest of its mapping: the
// scan reads zeros there instead of faulting, and the image says it is no longer whole.
TEST_F(PosixFileImage, AFileCutShortUnderItsMappingIsNoticedWithoutAFault)
{
    std::vector<test::Symbol> symbols;
    for (int index = 0; index < 300; ++index) symbols.push_back({"function_" + std::to_string(index)});
    const Bytes bytes = NamesEndingTheFile(symbols);
    ASSERT_GT(bytes.size(), 3 * PageBytes);
    Write(bytes);
    const FileImage image = Platform::ReadFileImage(path_);
    ASSERT_EQ(::truncate(path_.c_str(), PageBytes), 0);

    try {
        const SymbolTableLocation symbols = ScanSections(image.View(), ELFFormat::ReadFileHeader(image.View()));
        const NameList names = CollectFunctionNames(image.View(), symbols);
        (void)ReportTwins(names, test::AsciiComparison());
    } catch (const InputError&) {
        // Zeros where the symbols were may well look malformed.
    }
    EXPECT_FALSE(image.StillWhole());
    EXPECT_EQ(image.data[bytes.size() - 1], 0);
}

// Bytes that change under the mapping may change the report, but each name keeps the extent the
// scan found: no later pass looks for a terminator, which here would lie past the mapping.
TEST_F(PosixFileImage, NamesKeepTheirExtentsWhenTheFileChangesUnderThem)
{
    const Bytes bytes = NamesEndingTheFile({{"foo"}, {"foo32"}});
    Write(bytes);
    const FileImage image = Platform::ReadFileImage(path_);
    const SymbolTableLocation symbols = ScanSections(image.View(), ELFFormat::ReadFileHeader(image.View()));
    const NameList names = CollectFunctionNames(image.View(), symbols);
    ASSERT_EQ(test::Strings(names), (std::vector<std::string>{"foo", "foo32"}));

    // Every byte of the string table, terminators included, becomes an 'x'.
    const std::size_t tableBytes = 1 + 4 + 6;
    Write(Bytes(tableBytes, 'x'), static_cast<off_t>(bytes.size() - tableBytes));
    ASSERT_EQ(image.data[bytes.size() - 1], 'x');  // the mapping shows the change

    EXPECT_EQ(test::Strings(names), (std::vector<std::string>{"xxx", "xxxxx"}));
    EXPECT_TRUE(ReportTwins(names, test::AsciiComparison()).empty());
    EXPECT_TRUE(image.StillWhole());
}

}  // namespace
