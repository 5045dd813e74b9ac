// The POSIX file layer on real files, pipes, FIFOs, sockets and devices: paths examined without
// being opened, regular files read range by range into memory the program owns, streams read
// whole once their first bytes pass.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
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

// An image of the given functions padded with .text to at least `bytes`, the symbols at its end.
Bytes ImageOfAtLeast(const std::vector<test::Symbol>& symbols, std::size_t bytes)
{
    const test::StringTable strings(test::NamesOf(symbols));
    return test::BuildImage({{1, Bytes(bytes, 0x60)}, {2, test::SymbolEntries(symbols, strings), 3, 16}, {3, strings.bytes}})
        .bytes;
}

std::vector<std::string> ScanNames(const FileImage& image)
{
    const SymbolTableLocation symbols =
        ScanSections(image.View(), ELFFormat::ReadFileHeader(image.View(), image.load), image.load);
    return test::Strings(CollectFunctionNames(image.View(), symbols));
}

std::string RefusalOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const InputError& error) {
        return error.what();
    }
    return "(accepted)";
}

class PosixFileLayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = ::testing::TempDir() + "twinscan-files-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { (void)std::system(("rm -rf '" + folder_ + "'").c_str()); }

    [[nodiscard]] std::string PathOf(const std::string& name) const { return folder_ + "/" + name; }

    [[nodiscard]] std::string Write(const std::string& name, const Bytes& bytes, off_t at = 0) const
    {
        const std::string path = PathOf(name);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
        return path;
    }

    std::string folder_;
};

TEST_F(PosixFileLayer, ExaminesAPathWithoutOpeningIt)
{
    const std::string file = Write("fw.elf", Bytes{1, 2, 3});
    const std::string fifo = PathOf("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::symlink("loop-b", PathOf("loop-a").c_str()), 0);
    ASSERT_EQ(::symlink("loop-a", PathOf("loop-b").c_str()), 0);
    const struct {
        std::string path;
        Platform::PathKind kind;
    } kinds[] = {
        {PathOf("missing.elf"), Platform::PathKind::Missing},
        {file + "/inside", Platform::PathKind::Missing},  // a file on the way, not a folder
        {folder_, Platform::PathKind::Directory},
        {file, Platform::PathKind::File},
        {fifo, Platform::PathKind::File},  // examining a FIFO does not wait for its writer
    };
    for (const auto& expected : kinds) {
        SCOPED_TRACE(expected.path);
        EXPECT_EQ(Platform::ExaminePath(expected.path), expected.kind);
    }

    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = PathOf("socket");
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    const struct {
        std::string path;
        std::string message;
    } refusals[] = {
        {"/dev/null", "is a character device, not a file"},
        {socketPath, "is a socket, not a file"},
        {PathOf("loop-a"), "cannot examine the path: " + std::string(std::strerror(ELOOP))},
        {PathOf(std::string(300, 'n')), "cannot examine the path: " + std::string(std::strerror(ENAMETOOLONG))},
    };
    for (const auto& expected : refusals) {
        SCOPED_TRACE(expected.path);
        EXPECT_EQ(RefusalOf([&] { (void)Platform::ExaminePath(expected.path); }), expected.message);
    }
    ::close(listener);
}

TEST_F(PosixFileLayer, ReadsTheRangesTheScanLoadsAtTheirFileOffsets)
{
    const Bytes bytes = ImageOfAtLeast({{"foo"}, {"FOO32"}}, 3 * PageBytes);
    const FileImage image = Platform::ReadFileImage(Write("fw.elf", bytes));
    ASSERT_EQ(image.size, bytes.size());
    ASSERT_TRUE(image.load);
    EXPECT_EQ(ScanNames(image), (std::vector<std::string>{"foo", "FOO32"}));

    image.load(PageBytes - 10, 20);  // a range across a page boundary
    EXPECT_EQ(Bytes(image.data + PageBytes - 10, image.data + PageBytes + 10),
              Bytes(bytes.begin() + PageBytes - 10, bytes.begin() + PageBytes + 10));
}

// Large ranges are read through staging pages that then move into place: the bytes that earlier
// ranges put into the pages they share with them (the file header and the section headers before
// the symbol table, the symbol table's end before the string table) stay.
TEST_F(PosixFileLayer, LargeRangesKeepTheBytesOfThePagesTheyShare)
{
    std::vector<test::Symbol> symbols;
    std::vector<std::string> expected;
    for (int index = 0; index < 40000; ++index) {
        symbols.push_back({"function_with_a_longer_name_" + std::to_string(index)});
        expected.push_back(symbols.back().name);
    }
    const Bytes bytes = ImageOfAtLeast(symbols, 8);
    const FileImage image = Platform::ReadFileImage(Write("large.elf", bytes));
    const SymbolTableLocation location =
        ScanSections(image.View(), ELFFormat::ReadFileHeader(image.View(), image.load), image.load);
    ASSERT_GT(location.size, std::size_t{512} << 10);
    ASSERT_LT(location.offset, PageBytes);  // shares its first page with the headers
    EXPECT_EQ(test::Strings(CollectFunctionNames(image.View(), location)), expected);
    const std::size_t headers = location.offset - 8;  // the file and section headers; 8 bytes of .text follow
    EXPECT_EQ(Bytes(image.data, image.data + headers), Bytes(bytes.begin(), bytes.begin() + headers));
    const std::size_t tables = location.stringTableOffset + location.stringTableSize;
    EXPECT_EQ(Bytes(image.data + location.offset, image.data + tables),
              Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(location.offset), bytes.begin() + tables));
}

// A range that the file no longer holds ends the run, whether whole pages or only the last bytes
// were cut.
TEST_F(PosixFileLayer, ARangeTheFileLostEndsTheRunWithAMessage)
{
    const Bytes bytes = ImageOfAtLeast({{"foo"}, {"foo32"}}, 3 * PageBytes);
    for (const std::size_t cutTo : {std::size_t{0}, PageBytes, bytes.size() - 1}) {
        SCOPED_TRACE(cutTo);
        const std::string path = Write("cut.elf", bytes);
        const FileImage image = Platform::ReadFileImage(path);
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(cutTo)), 0);
        EXPECT_EQ(RefusalOf([&] { (void)ScanNames(image); }), FileShrankMessage);
        ASSERT_EQ(::unlink(path.c_str()), 0);
    }
}

// Loaded bytes are the program's own: a file rewritten after the scan changes nothing it found.
TEST_F(PosixFileLayer, LoadedBytesStayAsTheyWereRead)
{
    const Bytes bytes = ImageOfAtLeast({{"foo"}, {"foo32"}}, PageBytes);
    const std::string path = Write("fw.elf", bytes);
    const FileImage image = Platform::ReadFileImage(path);
    const SymbolTableLocation symbols =
        ScanSections(image.View(), ELFFormat::ReadFileHeader(image.View(), image.load), image.load);
    const NameList names = CollectFunctionNames(image.View(), symbols);

    (void)Write("fw.elf", Bytes(symbols.stringTableSize, 'x'), static_cast<off_t>(symbols.stringTableOffset));
    ASSERT_EQ(::truncate(path.c_str(), 0), 0);
    EXPECT_EQ(test::Strings(names), (std::vector<std::string>{"foo", "foo32"}));
    EXPECT_EQ(test::Strings(ReportTwins(names, test::AsciiComparison())), std::vector<std::string>{"foo"});
}

// A pipe: `writer` runs on its own thread with the write end, which it closes when `close` says.
class Pipe {
public:
    Pipe()
    {
        int ends[2] = {-1, -1};
        EXPECT_EQ(::pipe(ends), 0);
        read_ = ends[0];
        write_ = ends[1];
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    ~Pipe()
    {
        if (writer_.joinable()) writer_.join();
        ::close(read_);
        if (write_ >= 0) ::close(write_);
    }

    // Writes `bytes` in pieces, so that reads come back short, then closes the write end.
    void Feed(const Bytes& bytes)
    {
        writer_ = std::thread([this, bytes] {
            for (std::size_t start = 0; start < bytes.size(); start += 100) {
                const std::size_t piece = std::min<std::size_t>(100, bytes.size() - start);
                if (::write(write_, bytes.data() + start, piece) != static_cast<ssize_t>(piece)) break;
            }
            CloseWriteEnd();
        });
    }
    void CloseWriteEnd()
    {
        ::close(write_);
        write_ = -1;
    }
    [[nodiscard]] int WriteEnd() const { return write_; }
    [[nodiscard]] std::string Path() const { return "/dev/fd/" + std::to_string(read_); }

private:
    int read_ = -1;
    int write_ = -1;
    std::thread writer_;
};

TEST_F(PosixFileLayer, AStreamIsReadWholeOnceItsFirstBytesPass)
{
    const Bytes bytes = ImageOfAtLeast({{"piped"}, {"PIPED32"}}, 300 * 1024);
    Pipe pipe;
    pipe.Feed(bytes);
    std::vector<Bytes> checked;
    const Platform::StreamStartCheck check{64, [&](ImageView start) { checked.emplace_back(start.begin(), start.end()); }};
    const FileImage image = Platform::ReadFileImage(pipe.Path(), check);
    EXPECT_EQ(Bytes(image.data, image.data + image.size), bytes);
    EXPECT_FALSE(image.load);  // nothing more to load
    EXPECT_EQ(checked, std::vector<Bytes>{Bytes(bytes.begin(), bytes.begin() + 64)});
    EXPECT_EQ(ScanNames(image), (std::vector<std::string>{"piped", "PIPED32"}));
}

// An endless stream that is not what the check wants ends at its first bytes, with the check's
// word; a stream shorter than the check's bytes is checked whole.
TEST_F(PosixFileLayer, AStreamIsRefusedByItsFirstBytesWithoutReadingOn)
{
    const Platform::StreamStartCheck elfOnly{
        ELFFormat::FileHeaderBytes, [](ImageView start) { (void)ELFFormat::ReadFileHeader(start); }};
    Pipe endless;
    const Bytes lines(1000, 'y');
    ASSERT_EQ(::write(endless.WriteEnd(), lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    // The write end stays open: reading to the end would never return.
    EXPECT_EQ(RefusalOf([&] { (void)Platform::ReadFileImage(endless.Path(), elfOnly); }),
              "not an ELF file (it does not start with the ELF magic bytes 7F 45 4C 46)");

    Pipe shortOne;
    shortOne.Feed(Bytes{0x7F, 'E', 'L', 'F', 1});
    EXPECT_EQ(RefusalOf([&] { (void)Platform::ReadFileImage(shortOne.Path(), elfOnly); }),
              "not an ELF file (it ends inside the identification bytes)");
}

}  // namespace
