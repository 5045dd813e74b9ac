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
};
