#pragma once

#include <string>
#include <string_view>
#include <vector>

// Splits a Windows command line the way this tool has always split it: at every byte from 1 to
// 32; double quotes group text, blanks included, wherever they stand, and are removed; there is
// no escape character; an argument left empty (a pair of quotes standing alone) does not count.
// The first argument is the program's own name.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);
