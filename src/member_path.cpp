#include "member_path.h"

#include <algorithm>

std::string ThinMemberPath(std::string_view archivePath, std::string_view memberName, PathStyle style)
{
    const bool windows = style == PathStyle::Windows;
    std::string member(memberName);
    if (windows) std::replace(member.begin(), member.end(), '/', '\\');
    const bool hasDrive = windows && member.size() >= 2 && member[1] == ':' &&
                          ((member[0] >= 'A' && member[0] <= 'Z') || (member[0] >= 'a' && member[0] <= 'z'));
    const bool absolute = member.starts_with(windows ? '\\' : '/') || hasDrive;
    if (absolute) return member;
    const std::size_t folderEnd = archivePath.find_last_of(windows ? "/\\" : "/");
    // An archive given by its name alone lies in the working folder, as its members do then.
    if (folderEnd == std::string_view::npos) {
        // "C:lib.a" lies in the working folder of drive C:.
        if (windows && archivePath.size() >= 2 && archivePath[1] == ':') return std::string(archivePath.substr(0, 2)) + member;
        return member;
    }
    return std::string(archivePath.substr(0, folderEnd + 1)) + member;
}
