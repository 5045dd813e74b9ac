#pragma once

#include <memory>
#include <memory_resource>
#include <optional>
#include <string>
#include <vector>

#include "name_digests.h"
#include "name_list.h"

// The global function names of the input, and what to say when none could be compared.
struct GatheredNames {
    NameList names;
    // The names' bytes where they had to be copied (an archive's names lie in many string
    // tables); empty where the names are views of the image.
    std::unique_ptr<std::pmr::vector<char>> copiedBytes;
    // Learnt of the names while they were gathered, where they were gathered in one pass.
    std::optional<NameDigests> digests;
    // Said on standard error: why nothing was compared (a stripped file, an empty archive).
    std::string note;
};
