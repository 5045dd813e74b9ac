#pragma once

#include <string>

#include "byte_source.h"

// What an input is, decided once from its first bytes (at least the magic of each kind, where the
// input is that long): a file given on the command line, or a member of a library.
enum class InputKind {
    Elf,          // starts with the ELF magic bytes 7F 45 4C 46
    Archive,      // a static library, "!<arch>\n"
    ThinArchive,  // "!<thin>\n": its members' bytes live in other files
    LlvmBitcode,  // what clang -flto writes: "BC" C0 DE, or the wrapper DE C0 17 0B
    Neither,
};

InputKind IdentifyInput(ByteView start);

// What the first bytes of an input that is not ELF show, for a message: "it starts with 42 43 C0
// DE 35 14 00 00", and what those bytes are where that is plain (LLVM bitcode, a Windows object,
// an archive, text).
std::string DescribeStart(ByteView file);

// Refuses a file given on the command line that is neither an ELF file nor a static library,
// saying what it is where its start makes that plain: a GNU linker script in place of a library
// (libm.a, libc.so), or an archive whose line ends were turned into CR LF on the way.
[[noreturn]] void ThrowNeitherElfNorLibrary(ByteView start);

// Refuses a thin archive, whose members are kept in other files.
[[noreturn]] void ThrowThinArchive();
