#pragma once

#include <string>
#include <string_view>

#include "name_key.h"

namespace test {

// Letter case folded as in the C locale: A-Z lowered, every other byte kept. Lets the report be
// tested the same way on every platform.
inline NameComparison AsciiComparison()
{
    NameComparison comparison;
    comparison.key = [](std::string_view name, std::string& key) {
        key.assign(name);
        for (char& character : key) {
            if (character >= 'A' && character <= 'Z') character = static_cast<char>(character - 'A' + 'a');
        }
    };
    comparison.asciiFoldsLikeC = true;
    comparison.suffixCarriesOver = true;
    return comparison;
}

// Two names are equal under `comparison` when their keys are.
inline bool KeysEqual(const NameComparison& comparison, std::string_view left, std::string_view right)
{
    std::string leftKey;
    std::string rightKey;
    WriteNameKey(comparison, left, leftKey);
    WriteNameKey(comparison, right, rightKey);
    return leftKey == rightKey;
}

}  // namespace test
