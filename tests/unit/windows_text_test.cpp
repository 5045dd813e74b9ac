// Pure functions for the Windows build, tested on every platform.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "wide_text.h"
#include "windows_path.h"

namespace {

TEST(WideText, EveryUtf16StringSurvivesTheRoundTrip)
{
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
    const std::vector<std::pair<std::string, std::u16string>> cases{
        {"\xFF", u"\uFFFD"},
        {"a\xC3", u"a\uFFFD"},                 // cut short
        {"\xC0\xAF", u"\uFFFD\uFFFD"},         // overlong
        {"\xE2\x28\xA1", u"\uFFFD(\uFFFD"},    // a continuation byte missing
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
    };
    for (const auto& [narrow, wide] : cases) EXPECT_EQ(Utf16FromWtf8(narrow), wide);
}

TEST(WindowsPath, LongPathsTakeTheExtendedFormAndDevicesAreKnown)
{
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

    EXPECT_TRUE(IsRawPath(u"\\\\?\\C:\\a.elf."));
    EXPECT_TRUE(IsRawPath(u"\\??\\C:\\a.elf"));
    EXPECT_FALSE(IsRawPath(u"\\\\.\\C:\\a.elf"));
    EXPECT_FALSE(IsRawPath(u"C:\\a.elf"));
    EXPECT_EQ(ExtendedLengthPath(u"\\??\\C:\\a.elf"), u"\\??\\C:\\a.elf");
    EXPECT_EQ(ExtendedLengthPath(u"\\\\.\\C:\\a.elf"), u"\\\\.\\C:\\a.elf");
}

}  // namespace
