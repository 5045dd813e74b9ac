#pragma once

#include <string>
#include <string_view>

// How a system spells paths: POSIX with '/' alone; Windows with '/' or '\' and drive letters.
enum class PathStyle { Posix, Windows };

// The path of a thin archive's member file: the name the archive gives it, taken relative to the
// folder that holds the archive, or as it is where it is absolute. Windows gets '\' throughout the
// member's part, so that a "\\?\" archive path, which the file functions take as written, stays
// one path.
std::string ThinMemberPath(std::string_view archivePath, std::string_view memberName, PathStyle style);
