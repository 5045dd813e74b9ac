#pragma once

#include <functional>
#include <memory>
#include <memory_resource>
#include <string_view>

#include "byte_source.h"
#include "gathered_names.h"

// Refuses, from its first bytes, a stream that is neither an ELF file nor an archive, or a thin
// archive. Throws InputError.
void CheckInputStart(ByteView start);

// Opens a thin archive's member file by the name the archive gives it (a path relative to the
// archive's folder, or absolute): a regular file only. Throws InputError naming the path.
using MemberFileOpener = std::function<std::unique_ptr<ByteSource>(std::string_view memberName)>;

// The names of the global function symbols of an ELF file, or of every ELF member of a static
// library (an `ar` archive) as one list: in archive order, each member's in symbol-table order.
// Only the ranges the scan needs are read from `input`, each into memory of its own that goes when
// the scan is done with it; the names keep what they are views of. Throws InputError for a
// malformed file, archive or member, naming the member.
// A thin archive's members are read through `openMember`; without one, a thin archive is refused.
// `noteBytes` asks a file's scan to note every byte its names hold, for a report that asks
// (ReportAsksForBytes).
GatheredNames GatherFunctionNames(const ByteSource& input, std::pmr::memory_resource* memory,
                                  const MemberFileOpener& openMember = {}, bool noteBytes = false);
