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
#include <functional>
#include <memory>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include "elf_format.h"
#include "elf_image_builder.h"
#include "errors.h"
#include "name_gathering.h"
#include "platform.h"
#include "symbol_scan.h"
#include "test_comparisons.h"
#include "test_names.h"
#include "test_source.h"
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

std::vector<std::string> ScanNames(const ByteSource& file)
{
    return test::Strings(*GatherFunctionNames(file, std::pmr::get_default_resource()).names);
}

std::string RefusalOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const InputError& error) {
        return error.Message();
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

TEST_F(PosixFileLayer, ReadsTheRangesTheScanAsksForAtTheirFileOffsets)
{
    const Bytes bytes = ImageOfAtLeast({{"foo"}, {"FOO32"}}, 3 * PageBytes);
    const std::unique_ptr<ByteSource> file = Platform::OpenFileSource(Write("fw.elf", bytes));
    ASSERT_EQ(file->Size(), bytes.size());
    EXPECT_EQ(ScanNames(*file), (std::vector<std::string>{"foo", "FOO32"}));

    const OwnedBytes range = ReadOwned(*file, PageBytes - 10, 20);  // a range across a page boundary
    EXPECT_EQ(Bytes(range.View().begin(), range.View().end()),
              Bytes(bytes.begin() + PageBytes - 10, bytes.begin() + PageBytes + 10));
}

// A symbol table larger than the buffer it is read through is read in runs of entries.
TEST_F(PosixFileLayer, ReadsALargeSymbolTableInRuns)
{
    std::vector<test::Symbol> symbols;
    std::vector<std::string> expected;
    for (int index = 0; index < 40000; ++index) {
        symbols.push_back({"function_with_a_longer_name_" + std::to_string(index)});
        expected.push_back(symbols.back().name);
    }
    const Bytes bytes = ImageOfAtLeast(symbols, 8);
    const std::unique_ptr<ByteSource> file = Platform::OpenFileSource(Write("large.elf", bytes));
    const test::ScannedFile scanned = test::ScanFile(*file);
    ASSERT_GT(scanned.symbols.size, std::size_t{512} << 10);
    EXPECT_EQ(scanned.Names(), expected);
}

// A range that the file no longer holds ends the run, whether whole pages or only the last bytes
// were cut.
TEST_F(PosixFileLayer, ARangeTheFileLostEndsTheRunWithAMessage)
{
    const Bytes bytes = ImageOfAtLeast({{"foo"}, {"foo32"}}, 3 * PageBytes);
    for (const std::size_t cutTo : {std::size_t{0}, std::size_t{20}, PageBytes, bytes.size() - 1}) {
        SCOPED_TRACE(cutTo);
        const std::string path = Write("cut.elf", bytes);
        const std::unique_ptr<ByteSource> file = Platform::OpenFileSource(path);
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(cutTo)), 0);
        EXPECT_EQ(RefusalOf([&] { (void)ScanNames(*file); }), FileShrankMessage);
        ASSERT_EQ(::unlink(path.c_str()), 0);
    }
}

// A file that holds fewer bytes than its size says (a file in /sys reports a page and holds a
// line) is judged by the bytes it holds.
TEST_F(PosixFileLayer, AFileShorterThanItsSizeIsJudgedByWhatItHolds)
{
    const std::string sysfs = "/sys/kernel/mm/transparent_hugepage/enabled";
    struct stat status {};
    if (::stat(sysfs.c_str(), &status) != 0 || status.st_size == 0) GTEST_SKIP() << sysfs << " is not here";
    const std::unique_ptr<ByteSource> file = Platform::OpenFileSource(sysfs);
    EXPECT_EQ(RefusalOf([&] { (void)ScanNames(*file); }),
              "not an ELF file or a static library (it does not start with the ELF magic bytes 7F 45 4C 46 or with "
              "!<arch>)");
}

// Bytes read are the program's own: a file rewritten after the scan changes nothing it found.
TEST_F(PosixFileLayer, LoadedBytesStayAsTheyWereRead)
{
    const Bytes bytes = ImageOfAtLeast({{"foo"}, {"foo32"}}, PageBytes);
    const std::string path = Write("fw.elf", bytes);
    const std::unique_ptr<ByteSource> file = Platform::OpenFileSource(path);
    const test::ScannedFile scanned = test::ScanFile(*file);
    const SymbolTableLocation& symbols = scanned.symbols;
    const NameReader& names = *scanned.collected;

    (void)Write("fw.elf", Bytes(symbols.stringTableSize, 'x'), static_cast<off_t>(symbols.stringTableOffset));
    ASSERT_EQ(::truncate(path.c_str(), 0), 0);
    EXPECT_EQ(test::Strings(names), (std::vector<std::string>{"foo", "foo32"}));
    EXPECT_EQ(test::Strings(ReportTwins(names, test::AsciiComparison())->List()), std::vector<std::string>{"foo"});
}

// A string table larger than its window keeps only the names the report reads whatever happens;
// the others it needs are read again. A name found changed, or gone, then ends the run with a
// message, never with a report of names the file did not hold. A change to a name read only once
// changes nothing.
TEST_F(PosixFileLayer, ANameReadAgainFromAChangedFileEndsTheRunWithAMessage)
{
    std::vector<test::Symbol> symbols{{"foo"}, {"foo32"}};
    for (int index = 0; index < 50; ++index) symbols.push_back({"filler_" + std::to_string(index)});
    const Bytes bytes = ImageOfAtLeast(symbols, PageBytes);
    const auto nameOffset = [&](const test::ScannedFile& scanned, std::size_t index) {
        return static_cast<off_t>(scanned.symbols.stringTableOffset + test::StringTable(test::NamesOf(symbols)).offsets[index]);
    };
    constexpr std::uint64_t windowBytes = 64;
    const std::vector<std::pair<std::string, std::function<void(const std::string&, const test::ScannedFile&)>>> changes{
        {"the candidate's letters", [&](const std::string&, const test::ScannedFile& scanned) {
             (void)Write("changing.elf", Bytes{'b', 'a', 'r'}, nameOffset(scanned, 0));
         }},
        {"the candidate's length", [&](const std::string&, const test::ScannedFile& scanned) {
             (void)Write("changing.elf", Bytes{'f', 'o', 0}, nameOffset(scanned, 0));
         }},
        {"the file cut", [&](const std::string& path, const test::ScannedFile&) {
             ASSERT_EQ(::truncate(path.c_str(), 0), 0);
         }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        const std::string path = Write("changing.elf", bytes);
        const std::unique_ptr<ByteSource> file = Platform::OpenFileSource(path);
        const test::ScannedFile scanned = test::ScanFile(*file, FastHash(1), windowBytes);
        ASSERT_GT(scanned.symbols.stringTableSize, windowBytes);
        change(path, scanned);
        EXPECT_EQ(RefusalOf([&] { (void)ReportTwins(*scanned.collected, test::AsciiComparison()); }),
                  what == "the file cut" ? FileShrankMessage : FileChangedMessage);
        ASSERT_EQ(::unlink(path.c_str()), 0);
    }

    const std::string path = Write("changing.elf", bytes);
    const std::unique_ptr<ByteSource> file = Platform::OpenFileSource(path);
    const test::ScannedFile scanned = test::ScanFile(*file, FastHash(1), windowBytes);
    (void)Write("changing.elf", Bytes{'X'}, nameOffset(scanned, 7));
    EXPECT_EQ(test::Strings(ReportTwins(*scanned.collected, test::AsciiComparison())->List()),
              std::vector<std::string>{"foo"});
}

// Where the global functions' names are a small part of the string table, as in an unstripped
// program whose table is mostly its local symbols' names, every name keeps its bytes on the first
// read and none is read again: a change to the file after the scan changes nothing.
TEST_F(PosixFileLayer, NamesThatAreASmallPartOfTheirTableAreReadOnce)
{
    std::vector<test::Symbol> symbols;
    for (int index = 0; index < 100; ++index) {
        symbols.push_back({"_ZN6detail" + std::to_string(index) + "long_local_name_of_some_length", 0x02});
    }
    symbols.insert(symbols.begin() + 50, {{"foo"}, {"foo32"}});
    const Bytes bytes = ImageOfAtLeast(symbols, PageBytes);
    const std::string path = Write("unstripped.elf", bytes);
    const std::unique_ptr<ByteSource> file = Platform::OpenFileSource(path);
    const test::ScannedFile scanned = test::ScanFile(*file, FastHash(1), 64);
    ASSERT_GT(scanned.symbols.stringTableSize, 64U);
    ASSERT_EQ(::truncate(path.c_str(), 0), 0);
    EXPECT_EQ(test::Strings(ReportTwins(*scanned.collected, test::AsciiComparison())->List()),
              std::vector<std::string>{"foo"});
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
    const Platform::StreamStartCheck check{64, [&](ByteView start) { checked.emplace_back(start.begin(), start.end()); }};
    const std::unique_ptr<ByteSource> stream = Platform::OpenFileSource(pipe.Path(), check);
    ASSERT_EQ(stream->Size(), bytes.size());
    const OwnedBytes whole = ReadOwned(*stream, 0, bytes.size());  // read in pieces, handed out as one range
    EXPECT_EQ(Bytes(whole.View().begin(), whole.View().end()), bytes);
    EXPECT_EQ(checked, std::vector<Bytes>{Bytes(bytes.begin(), bytes.begin() + 64)});
    EXPECT_EQ(ScanNames(*stream), (std::vector<std::string>{"piped", "PIPED32"}));
}

// An endless stream that is not what the check wants ends at its first bytes, with the check's
// word; a stream shorter than the check's bytes is checked whole.
TEST_F(PosixFileLayer, AStreamIsRefusedByItsFirstBytesWithoutReadingOn)
{
    const Platform::StreamStartCheck elfOnly{
        ELFFormat::FileHeaderBytes, [](ByteView start) { (void)ELFFormat::ReadFileHeader(start); }};
    Pipe endless;
    const Bytes lines(1000, 'y');
    ASSERT_EQ(::write(endless.WriteEnd(), lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    // The write end stays open: reading to the end would never return.
    EXPECT_EQ(RefusalOf([&] { (void)Platform::OpenFileSource(endless.Path(), elfOnly); }),
              "not an ELF file (it does not start with the ELF magic bytes 7F 45 4C 46)");

    Pipe shortOne;
    shortOne.Feed(Bytes{0x7F, 'E', 'L', 'F', 1});
    EXPECT_EQ(RefusalOf([&] { (void)Platform::OpenFileSource(shortOne.Path(), elfOnly); }),
              "not an ELF file (it ends inside the identification bytes)");
}

}  // namespace
