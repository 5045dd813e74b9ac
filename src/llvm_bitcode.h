#pragma once

#include "byte_source.h"
#include "listed_names.h"

// The global functions of LLVM bitcode (what clang -flto and -flto=thin write), from the IR
// symbol table that LLVM keeps beside the modules: a file or member that starts with "BC" C0 DE,
// or with the wrapper DE C0 17 0B, whose header gives the bitcode's offset and size. The top-level
// blocks are a bitstream; the block with id 25 holds one blob, the symbol table, and the block
// with id 23 one blob, the names; the others are passed over by their length. A global function
// is a symbol that is global and executable and neither undefined, weak, common nor indirect, in
// the order the table lists them. A symbol table of a version this tool was not tested with, or
// bitcode without one, gives no names, and why. Throws InputError where a length or offset lies
// outside its block, blob or input, naming the table and what is wrong.
ListedNames ReadBitcodeFunctions(const ByteSource& input);
