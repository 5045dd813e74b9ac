#pragma once

#include <cstdint>
#include <functional>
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

// What the system says of a path: the attributes of what it names, or the error that stopped the
// question.
struct PathAnswer {
    bool answered = false;
    std::uint32_t attributes = 0;  // FILE_ATTRIBUTE_* where answered
    std::uint32_t error = 0;       // the system error code where not
};

enum class PathJudgement {
    Missing,        // nothing by that name, or a link that leads nowhere
    Directory,
    File,
    CannotExamine,  // there, but the system would not say what it is (answer.error says why)
};

// What a path leads to. `own` is GetFileAttributesW's answer about the path itself, which does not
// follow a link; where that is a link (a reparse point), `followLink` asks about the file it leads
// to (opening it without access, which follows links), and that answer decides: a link that leads
// nowhere is missing, a link to a folder is a folder. `error` gets the code for CannotExamine.
PathJudgement JudgePath(const PathAnswer& own, const std::function<PathAnswer()>& followLink, std::uint32_t& error);
