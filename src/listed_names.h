#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "byte_source.h"

// Global function names that a compiler's own symbol table lists, where the object's ELF symbol
// table does not (GCC's intermediate code) or the object is no ELF file (LLVM bitcode): views of
// the tables read, in the order those tables list them. Where the table cannot be read as this
// tool reads it (a version it does not know), no names, and why.
struct ListedNames {
    std::vector<OwnedBytes> tables;  // what the names are views of
    std::vector<std::string_view> names;
    std::string unread;
};
