#include "name_comparison.h"

NameComparison AsciiCaseFolding()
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
