#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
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
