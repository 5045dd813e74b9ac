#pragma once

#include <functional>
#include <string>
#include <string_view>

// How two names are compared: equal, letter case ignored, the way the user's locale has it.
struct NameComparison {
    // Writes into `key` a key for `name`: two names are equal exactly when their keys are equal.
    std::function<void(std::string_view name, std::string& key)> key;

    // True when the key of a name made only of ASCII bytes is the name with A-Z lowered to a-z,
    // as in most locales. Most names are ASCII, and this spares them a call to `key`.
    bool asciiFoldsLikeC = false;

    // True when appending "32" to any name appends "32" to its key, and a key ends in "32" only
    // when its name does. The report then needs keys of the names ending in "32" only.
    bool suffixCarriesOver = false;

    // How the key of two names laid end to end is made from their keys where no character spans
    // the join: the two keys end to end, or, for keys made of levels of weights (each level ended
    // by a byte 1, the key by a byte 0, as Windows sort keys are), level by level.
    enum class KeyLayout { EndToEnd, Levels };
    KeyLayout keyLayout = KeyLayout::EndToEnd;
};

// A byte folded as in the C locale: A-Z lowered, every other byte kept as it is.
constexpr char AsciiLower(char byte)
{
    return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
}

// Names compared by AsciiLower, byte by byte.
NameComparison AsciiCaseFolding();
