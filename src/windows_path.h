#pragma once

#include <string>
#include <string_view>

// Paths as the Windows file functions take them, worked out without asking the system.

// True when a full path (as GetFullPathNameW gives it) lies in the device namespace, "\\.\":
// reserved names such as NUL, CON or COM1 resolve there, wherever they stand in a path.
bool IsDevicePath(std::u16string_view fullPath);

// The form of a full path that lifts the MAX_PATH limit of the file functions: "\\?\" before a
// drive path, "\\?\UNC\" in place of the "\\" of a share; a path already in that form is kept.
std::u16string ExtendedLengthPath(std::u16string_view fullPath);
