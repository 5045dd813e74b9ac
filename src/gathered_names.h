#pragma once

#include <memory>
#include <string>

#include "name_reader.h"

// The global function names of the input, and what to say when none could be compared.
struct GatheredNames {
    // A file's names as its scan left them, or a library's names copied out of its members.
    std::unique_ptr<NameReader> names;
    // Said on standard error: why nothing was compared (a stripped file, an empty archive).
    std::string note;
};
