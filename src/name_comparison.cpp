/*
 * Builds the comparison that lowers A-Z byte by byte; keys keep their name's length, so both
 * shortcuts hold.
 */
#include "name_comparison.h"

#include <algorithm>

NameComparison AsciiCaseFolding()
{
    NameComparison comparison;
    comparison.key = [](std::string_view name, std::string& key) {
        key.resize(name.size());
        std::transform(name.begin(), name.end(), key.begin(), AsciiLower);
    };
    comparison.asciiFoldsLikeC = true;
    comparison.suffixCarriesOver = true;
    return comparison;
}
