#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Gathered function names in symbol-table order, duplicates kept. Each name is a view into
// the file image, which outlives the list.
using NameList = std::vector<std::string_view>;

// Writes into `key` a key for `name` such that two names are equal, letter case ignored, exactly
// when their keys are equal. Appending "32" to a name appends "32" to its key, and a key ends in
// "32" only when its name does.
using NameKeyFunction = std::function<void(std::string_view name, std::string& key)>;
