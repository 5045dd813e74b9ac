#include "command_line.h"

#include <utility>

std::vector<std::string> SplitCommandLine(std::string_view commandLine)
{
    std::vector<std::string> arguments;
    std::string current;
    bool quoted = false;
    for (const char character : commandLine) {
        const auto byte = static_cast<unsigned char>(character);
        if (byte == '"') {
            quoted = !quoted;
        } else if (byte >= 1 && byte <= 32 && !quoted) {
            if (!current.empty()) arguments.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(character);
        }
    }
    if (!current.empty()) arguments.push_back(std::move(current));
    return arguments;
}
