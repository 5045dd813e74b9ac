#pragma once

#include <memory_resource>

#include "byte_source.h"
#include "gathered_names.h"
#include "name_gathering.h"

// The names of the global function symbols of every ELF member of an `ar` archive, as one list:
// in archive order, each member's in symbol-table order. Each member is read by the rules of a
// single ELF file, and the names of all members together are bounded by the archive's size.
// Throws InputError for a malformed archive, or a member that is not ELF or is malformed, naming
// the member.
// A thin archive's (`openMember` given) members are the files its names give, each opened through
// `openMember` and read as a member.
GatheredNames GatherArchiveNames(const ByteSource& archive, std::pmr::memory_resource* memory,
                                 const MemberFileOpener& openMember = {});
