#pragma once

#include <string>
#include <string_view>
#include <vector>

// Splits a Windows command line the way this tool has always split it: at every code unit from 1
// to 32; double quotes group text, blanks included, wherever they stand, and are removed; there
// is no escape character; an argument left empty (a pair of quotes standing alone) does not
// count. The first argument is the program's own name. Code units are bytes of an 8-bit command
// line or UTF-16 units of a wide one, and the rule is the same for both: every other unit,
// a fullwidth quote or an ideographic space among them, is text.
template <class Char>
std::vector<std::basic_string<Char>> SplitCommandLine(std::basic_string_view<Char> commandLine);

inline std::vector<std::string> SplitCommandLine(std::string_view commandLine)
{
    return SplitCommandLine<char>(commandLine);
}

inline std::vector<std::u16string> SplitCommandLine(std::u16string_view commandLine)
{
    return SplitCommandLine<char16_t>(commandLine);
}
