#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

#include "name_key.h"
#include "name_list.h"

namespace test {

// Letter case folded as in the C locale: lets the report be tested the same way on every platform.
inline NameComparison AsciiComparison()
{
    return AsciiCaseFolding();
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

// The report from the comparison's key function alone, with no shortcut and no proof of plain
// names: the key of every name in a set, and each name whose key followed by "32" is there.
inline NameList ReportByKeys(const NameList& names, const NameComparison& comparison)
{
    std::unordered_set<std::string> keys;
    std::string key;
    for (const std::string_view name : names) {
        comparison.key(name, key);
        keys.insert(key);
    }
    NameList report(names.base());
    for (const std::string_view name : names) {
        comparison.key(std::string(name) + "32", key);
        if (keys.contains(key)) report.push_back(name);
    }
    return report;
}

}  // namespace test
