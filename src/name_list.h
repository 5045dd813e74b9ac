#pragma once

#include <memory_resource>
#include <vector>

// Gathered function names in symbol-table order, duplicates kept. Each name is the zero-terminated
// string it points to in the file image, which outlives the list; the scan has made sure that the
// zero byte lies inside the image. Eight bytes a name keep the list of a large file small, and
// its memory can come from a resource suited to large blocks.
using NameList = std::pmr::vector<const char*>;
