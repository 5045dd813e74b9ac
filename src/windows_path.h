#pragma once

#include <string>
#include <string_view>

// Paths as the Windows file functions take them, worked out without asking the system.

// True when a path given in a raw form, "\\?\" or "\??\", goes to the file functions as it is:
// such a path is taken as written, with no trailing dot or space stripped and no ".." resolved.
bool IsRawPath(std::u16string_view path);

// True when a full path (as GetFullPathNameW gives it), or a raw one, names a device rather than
// a file: reserved names such as NUL, CON or COM1 resolve to "\\.\NUL", wherever they stand in a
// path, and "\\.\pipe\x" or "\\?\COM1" name devices too. A path in those namespaces that goes on
// past a drive ("\\.\C:\fw.elf"), a volume ("\\?\Volume{...}\fw.elf") or a share
// ("\\?\UNC\server\share\fw.elf") names a file.
bool IsDevicePath(std::u16string_view path);

// The form of a full path that lifts the MAX_PATH limit of the file functions: "\\?\" before a
// drive path, "\\?\UNC\" in place of the "\\" of a share; a path already in a raw or device form
// is kept.
std::u16string ExtendedLengthPath(std::u16string_view fullPath);
