// Pure functions for the Windows build, tested on every platform.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "wide_text.h"
#include "windows_path.h"

namespace {

// Checks text conversion between UTF-16 and WTF-8, the recognition and lengthening of Windows
// paths, and the verdict on what a path leads to. Each test walks a table of inputs and expected
// results, and EXPECT macros let the remaining rows run after a failure. No Windows call is made:
// paths are char16_t strings, and the answers the system would give are written into the rows,
// with a lambda standing for the step that follows a link.
TEST(WideText, EveryUtf16StringSurvivesTheRoundTrip)
{
    // Literals are split, as in "\xC3\xB3" "d", because a hex escape takes every hex digit after
    // it and would swallow the d. The last row passes a length of 2, since a string built from the
    // pointer alone would end at the NUL.
    const std::vector<std::pair<std::u16string, std::string>> cases{
        {u"", ""},
        {u"plain.elf", "plain.elf"},
        {u"\u0141\u00F3d\u017A.elf", "\xC5\x81\xC3\xB3" "d" "\xC5\xBA.elf"},
        {u"\u65E5\u672C", "\xE6\x97\xA5\xE6\x9C\xAC"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},             // a pair is one character of four bytes
        {u"a\xD800" u"b", "a\xED\xA0\x80" "b"},                // an unpaired surrogate, as WTF-8 writes it
        {u"\xDC00\xD800", "\xED\xB0\x80\xED\xA0\x80"},     // a low then a high one: no pair
        {std::u16string(u"\0x", 2), std::string("\0x", 2)},
    };
    for (const auto& [wide, narrow] : cases) {
        EXPECT_EQ(Wtf8FromUtf16(wide), narrow);
        EXPECT_EQ(Utf16FromWtf8(narrow), wide);
    }
}

TEST(WideText, BytesThatFormNoCharacterBecomeReplacementCharacters)
{
    // Worked cases: E2 opens a three-byte sequence but 28 is a plain "(", so E2 and the stray A1
    // are each replaced and the "(" survives. F4 90 80 80 would decode to 0x110000, one past the
    // limit, and gives one replacement per byte.
    const std::vector<std::pair<std::string, std::u16string>> cases{
        {"\xFF", u"\uFFFD"},
        {"a\xC3", u"a\uFFFD"},                 // cut short
        {"\xC0\xAF", u"\uFFFD\uFFFD"},         // overlong
        {"\xE2\x28\xA1", u"\uFFFD(\uFFFD"},    // a continuation byte missing
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
    };
    // One direction only: U+FFFD does not tell which bytes it replaced.
    for (const auto& [narrow, wide] : cases) EXPECT_EQ(Utf16FromWtf8(narrow), wide);
}

TEST(WindowsPath, LongPathsTakeTheExtendedFormAndDevicesAreKnown)
{
    // A drive path gains the prefix, while a share trades its two leading backslashes for the
    // prefix and UNC. Paths already extended, and devices, must come back unchanged.
    const std::vector<std::pair<std::u16string, std::u16string>> cases{
        {u"C:\\fw\\a.elf", u"\\\\?\\C:\\fw\\a.elf"},
        {u"\\\\server\\share\\a.elf", u"\\\\?\\UNC\\server\\share\\a.elf"},
        {u"\\\\?\\C:\\fw\\a.elf", u"\\\\?\\C:\\fw\\a.elf"},
        {u"\\\\?\\UNC\\server\\share\\a.elf", u"\\\\?\\UNC\\server\\share\\a.elf"},
        {u"\\\\.\\COM1", u"\\\\.\\COM1"},
    };
    for (const auto& [full, extended] : cases) EXPECT_EQ(ExtendedLengthPath(full), extended);

    const std::vector<std::pair<std::u16string, bool>> devices{
        {u"\\\\.\\NUL", true},
        {u"\\\\.\\PhysicalDrive0", true},
        {u"\\\\.\\pipe\\x", true},
        {u"\\\\.\\C:", true},  // the volume itself
        {u"\\\\.\\C:\\", true},
        {u"\\\\?\\COM1", true},
        {u"\\??\\COM1", true},
        {u"\\\\?\\GLOBALROOT\\Device\\Null", true},
        {u"\\\\.\\C:\\dir\\fw.elf", false},
        {u"\\\\.\\c:\\fw.elf", false},
        {u"\\\\?\\C:\\nul.elf", false},
        {u"\\??\\C:\\fw.elf", false},
        {u"\\\\?\\UNC\\server\\share\\fw.elf", false},
        {u"\\\\?\\Volume{0b1c}\\fw.elf", false},
        {u"C:\\x\\NUL.elf", false},
        {u"\\\\server\\share", false},
    };
    for (const auto& [path, device] : devices) EXPECT_EQ(IsDevicePath(path), device) << Wtf8FromUtf16(path);

    // Windows normally strips a trailing dot from a name; behind this prefix the dot stays part of
    // it.
    EXPECT_TRUE(IsRawPath(u"\\\\?\\C:\\a.elf."));
    EXPECT_TRUE(IsRawPath(u"\\??\\C:\\a.elf"));
    EXPECT_FALSE(IsRawPath(u"\\\\.\\C:\\a.elf"));
    EXPECT_FALSE(IsRawPath(u"C:\\a.elf"));
    EXPECT_EQ(ExtendedLengthPath(u"\\??\\C:\\a.elf"), u"\\??\\C:\\a.elf");
    EXPECT_EQ(ExtendedLengthPath(u"\\\\.\\C:\\a.elf"), u"\\\\.\\C:\\a.elf");
}

}  // namespace

namespace {

// The answers Windows gives: FILE_ATTRIBUTE_* bits and system error codes.
constexpr std::uint32_t Archive = 0x20;
constexpr std::uint32_t Directory = 0x10;
constexpr std::uint32_t ReparsePoint = 0x400;
constexpr std::uint32_t FileNotFound = 2;
constexpr std::uint32_t PathNotFound = 3;
constexpr std::uint32_t AccessDenied = 5;
constexpr std::uint32_t CantResolveFilename = 1921;  // a loop of links

}  // namespace

// GetFileAttributesW does not follow a link: a link is judged by what opening it finds.
TEST(WindowsPath, APathIsJudgedByTheFileItLeadsTo)
{
    const struct {
        const char* description;
        PathAnswer own;
        // The file link to a folder shows why this answer wins: the link's own attributes lack the
        // Directory bit, yet the verdict is Directory.
        std::optional<PathAnswer> followed;  // none: the link must not be followed
        PathJudgement judgement;
        // Compared only when the verdict is CannotExamine, so the Missing rows hold 0 although
        // their answers carry code 2 or 3.
        std::uint32_t error;
    } cases[] = {
        {"a file", {true, Archive, 0}, std::nullopt, PathJudgement::File, 0},
        {"a folder", {true, Directory, 0}, std::nullopt, PathJudgement::Directory, 0},
        {"nothing there", {false, 0, FileNotFound}, std::nullopt, PathJudgement::Missing, 0},
        {"a folder missing on the way", {false, 0, PathNotFound}, std::nullopt, PathJudgement::Missing, 0},
        {"access denied", {false, 0, AccessDenied}, std::nullopt, PathJudgement::CannotExamine, AccessDenied},
        {"a link to a file", {true, Archive | ReparsePoint, 0}, PathAnswer{true, Archive, 0}, PathJudgement::File, 0},
        {"a link that leads nowhere", {true, Archive | ReparsePoint, 0}, PathAnswer{false, 0, FileNotFound},
         PathJudgement::Missing, 0},
        {"a file link to a folder", {true, ReparsePoint, 0}, PathAnswer{true, Directory, 0}, PathJudgement::Directory, 0},
        {"a junction", {true, Directory | ReparsePoint, 0}, PathAnswer{true, Directory, 0}, PathJudgement::Directory, 0},
        {"a loop of links", {true, ReparsePoint, 0}, PathAnswer{false, 0, CantResolveFilename},
         PathJudgement::CannotExamine, CantResolveFilename},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.description);
        int follows = 0;
        std::uint32_t error = 0;
        const PathJudgement judgement = JudgePath(expected.own, [&] {
            ++follows;
            // An unexpected call gets a default answer instead of reading an empty optional, and
            // the count below then reports it.
            return expected.followed.value_or(PathAnswer{});
        }, error);
        EXPECT_EQ(judgement, expected.judgement);
        EXPECT_EQ(follows, expected.followed ? 1 : 0);
        if (judgement == PathJudgement::CannotExamine) {
            EXPECT_EQ(error, expected.error);
        }
    }
}
