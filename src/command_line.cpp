/*
 * Cuts a command line into arguments in one pass over its units, carrying only the argument being
 * built and whether the scan stands inside quotes.
 */
#include "command_line.h"

#include <type_traits>
#include <utility>

template <class Char>
std::vector<std::basic_string<Char>> SplitCommandLine(std::basic_string_view<Char> commandLine)
{
    std::vector<std::basic_string<Char>> arguments;
    std::basic_string<Char> current;
    bool quoted = false;
    for (const Char character : commandLine) {
        // Bytes count as unsigned, so that 0x80 to 0xFF are text like any other.
        const auto unit = static_cast<std::make_unsigned_t<Char>>(character);
        // A quote only flips the state and never ends an argument, so a" b"c yields the single
        // argument a bc.
        if (unit == '"') {
            quoted = !quoted;
        } else if (unit >= 1 && unit <= 32 && !quoted) {
            if (!current.empty()) arguments.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(character);
        }
    }
    // The last argument has no blank after it, and an unclosed quote simply runs to here.
    if (!current.empty()) arguments.push_back(std::move(current));
    return arguments;
}

template std::vector<std::string> SplitCommandLine<char>(std::string_view);
template std::vector<std::u16string> SplitCommandLine<char16_t>(std::u16string_view);
