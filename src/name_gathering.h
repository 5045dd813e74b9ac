#pragma once

#include <memory_resource>

#include "byte_source.h"
#include "gathered_names.h"

// Refuses, from its first bytes, a stream that is neither an ELF file nor an archive, or a thin
// archive. Throws InputError.
void CheckInputStart(ByteView start);

// The names of the global function symbols of an ELF file, or of every ELF member of a static
// library (an `ar` archive) as one list: in archive order, each member's in symbol-table order.
// Only the ranges the scan needs are read from `input`, each into memory of its own that goes when
// the scan is done with it; the names keep what they are views of. Throws InputError for a
// malformed file, archive or member, naming the member.
GatheredNames GatherFunctionNames(const ByteSource& input, std::pmr::memory_resource* memory);
