#pragma once

#include <memory_resource>

#include "file_image.h"
#include "gathered_names.h"

// Refuses, from its first bytes, a stream that is neither an ELF file nor an archive, or a thin
// archive. Throws InputError.
void CheckInputStart(ImageView start);

// The names of the global function symbols of an ELF file, or of every ELF member of a static
// library (an `ar` archive) as one list: in archive order, each member's in symbol-table order.
// Each file or member is read with the image's loader, only the ranges its scan needs, and the
// memory of the ranges no longer needed is given back. Throws InputError for a malformed file,
// archive or member, naming the member.
GatheredNames GatherFunctionNames(const FileImage& image, std::pmr::memory_resource* memory);
