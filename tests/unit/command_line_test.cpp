#include "command_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using Arguments = std::vector<std::string>;

struct SplitCase {
    std::string commandLine;
    Arguments arguments;
};

TEST(CommandLine, SplitsAtBlanksAndControlBytesWithQuotesGrouping)
{
    const std::vector<SplitCase> cases{
        {"TwinScan.exe", {"TwinScan.exe"}},
        {"", {}},
        {"TwinScan.exe a \"b c\" d", {"TwinScan.exe", "a", "b c", "d"}},
        {"\"C:\\Program Files\\TwinScan.exe\" fw.elf", {"C:\\Program Files\\TwinScan.exe", "fw.elf"}},
        {"t \"\" x", {"t", "x"}},                       // a pair of quotes alone is no argument
        {"t \"\"", {"t"}},
        {"t x\"\"y", {"t", "xy"}},                      // quotes inside a word are removed
        {"t \"a\"b\"c d\"", {"t", "abc d"}},            // quotes group wherever they stand
        {"t \"a b", {"t", "a b"}},                      // a trailing lone quote runs to the end
        {"t a\"", {"t", "a"}},
        {"t \\\"a b\\\"", {"t", "\\a b\\"}},            // no escape character
        {"t\ta\x01" "b\x1F" "c d", {"t", "a", "b", "c", "d"}},  // tabs and control bytes split
        {"t \"a\tb\x01" "c\"", {"t", "a\tb\x01" "c"}},  // and are kept when quoted
        {"  t   a  ", {"t", "a"}},
        {"t \x7F\x80\xFF", {"t", "\x7F\x80\xFF"}},      // bytes above 32 are ordinary
        {"t -v", {"t", "-v"}},
    };
    for (const SplitCase& split : cases) {
        SCOPED_TRACE(split.commandLine);
        EXPECT_EQ(SplitCommandLine(split.commandLine), split.arguments);
    }
}

}  // namespace

namespace {

// A wide command line splits by the same rule, unit for unit.
TEST(CommandLine, SplitsAWideCommandLineByTheSameRule)
{
    const std::vector<std::pair<std::u16string, std::vector<std::u16string>>> cases{
        {u"TwinScan.exe \u0141\u00F3d\u017A.elf", {u"TwinScan.exe", u"\u0141\u00F3d\u017A.elf"}},
        {u"t \"a\uFF02b c\"", {u"t", u"a\uFF02b c"}},        // a fullwidth quote is text, not a quote
        {u"t a\u3000b", {u"t", u"a\u3000b"}},                // so is an ideographic space
        {u"t \U0001F600 \"\"", {u"t", u"\U0001F600"}},
        {u"t\ta\u0001b \"c d\"", {u"t", u"a", u"b", u"c d"}},
    };
    for (const auto& [commandLine, arguments] : cases) {
        EXPECT_EQ(SplitCommandLine(commandLine), arguments);
    }
}

// Every command line the ANSI code page can represent splits as it always has: its bytes, taken
// as units of the same value, give the same arguments.
TEST(CommandLine, SplitsEveryByteCommandLineAsBefore)
{
    std::uint32_t state = 12345;
    const auto nextByte = [&state] {
        state = state * 1103515245U + 12345U;
        const std::uint32_t draw = state >> 16;
        // Quotes and blanks often, so that they meet in every order.
        if (draw % 4 == 0) return '"';
        if (draw % 4 == 1) return static_cast<char>(1 + draw % 32);
        return static_cast<char>(33 + draw % 223);
    };
    for (int trial = 0; trial < 2000; ++trial) {
        std::string bytes;
        for (std::uint32_t length = trial % 24; length > 0; --length) bytes.push_back(nextByte());
        std::u16string units;
        for (const char byte : bytes) units.push_back(static_cast<unsigned char>(byte));
        std::vector<std::u16string> expected;
        for (const std::string& argument : SplitCommandLine(bytes)) {
            std::u16string wide;
            for (const char byte : argument) wide.push_back(static_cast<unsigned char>(byte));
            expected.push_back(wide);
        }
        ASSERT_EQ(SplitCommandLine(units), expected) << "trial " << trial;
    }
}

}  // namespace
