#pragma once

#include <memory_resource>
#include <string_view>
#include <vector>

// Gathered function names in symbol-table order, duplicates kept. Each name is a view into
// the file image, which outlives the list. The list of a large file is large too, so its memory
// can come from a resource suited to large blocks.
using NameList = std::pmr::vector<std::string_view>;
