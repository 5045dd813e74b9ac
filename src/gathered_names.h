#pragma once

#include <optional>
#include <string>

#include "byte_source.h"
#include "name_digests.h"
#include "name_list.h"

// The global function names of the input, and what to say when none could be compared.
struct GatheredNames {
    // The bytes the names are views of: a file's string table, or an archive's names copied out
    // of its members' string tables one after another.
    OwnedBytes text;
    NameList names;
    // Learnt of the names while they were gathered, where they were gathered in one pass.
    std::optional<NameDigests> digests;
    // Said on standard error: why nothing was compared (a stripped file, an empty archive).
    std::string note;
};
