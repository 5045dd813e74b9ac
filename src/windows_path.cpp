#include "windows_path.h"

#include <array>

namespace {

constexpr std::u16string_view DevicePrefix = u"\\\\.\\";
constexpr std::u16string_view ExtendedPrefix = u"\\\\?\\";
constexpr std::u16string_view NtPrefix = u"\\??\\";
constexpr std::u16string_view SharePrefix = u"\\\\";
constexpr std::u16string_view ExtendedSharePrefix = u"\\\\?\\UNC\\";

char16_t Upper(char16_t unit)
{
    return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - u'a' + u'A') : unit;
}

bool StartsWithIgnoringCase(std::u16string_view text, std::u16string_view prefix)
{
    if (text.size() < prefix.size()) return false;
    for (std::size_t index = 0; index < prefix.size(); ++index) {
        if (Upper(text[index]) != Upper(prefix[index])) return false;
    }
    return true;
}

// True when the part of a path after its namespace prefix names a file: a drive, a volume or a
// share, then at least one more component.
bool NamesAFile(std::u16string_view rest)
{
    const std::size_t separator = rest.find(u'\\');
    if (separator == std::u16string_view::npos || separator + 1 >= rest.size()) return false;
    const std::u16string_view root = rest.substr(0, separator);
    const bool drive = root.size() == 2 && Upper(root[0]) >= u'A' && Upper(root[0]) <= u'Z' && root[1] == u':';
    const bool volume = StartsWithIgnoringCase(root, u"Volume{") && root.back() == u'}';
    const bool share = StartsWithIgnoringCase(root, u"UNC");
    return drive || volume || (share && root.size() == 3);
}

}  // namespace

bool IsRawPath(std::u16string_view path)
{
    return path.starts_with(ExtendedPrefix) || path.starts_with(NtPrefix);
}

bool IsDevicePath(std::u16string_view path)
{
    for (const std::u16string_view prefix : std::array{DevicePrefix, ExtendedPrefix, NtPrefix}) {
        if (path.starts_with(prefix)) return !NamesAFile(path.substr(prefix.size()));
    }
    return false;
}

std::u16string ExtendedLengthPath(std::u16string_view fullPath)
{
    if (IsRawPath(fullPath) || fullPath.starts_with(DevicePrefix)) return std::u16string(fullPath);
    if (fullPath.starts_with(SharePrefix)) {
        return std::u16string(ExtendedSharePrefix).append(fullPath.substr(SharePrefix.size()));
    }
    return std::u16string(ExtendedPrefix).append(fullPath);
}

namespace {

constexpr std::uint32_t FileAttributeDirectory = 0x10;
constexpr std::uint32_t FileAttributeReparsePoint = 0x400;

// The errors that mean nothing is there: no such file or folder on the way, a name no file can
// have (a wildcard in it), a drive letter that names no drive.
bool MeansMissing(std::uint32_t error)
{
    constexpr std::uint32_t FileNotFound = 2;
    constexpr std::uint32_t PathNotFound = 3;
    constexpr std::uint32_t InvalidName = 123;
    constexpr std::uint32_t InvalidDrive = 15;
    return error == FileNotFound || error == PathNotFound || error == InvalidName || error == InvalidDrive;
}

}  // namespace

PathJudgement JudgePath(const PathAnswer& own, const std::function<PathAnswer()>& followLink, std::uint32_t& error)
{
    PathAnswer answer = own;
    if (answer.answered && (answer.attributes & FileAttributeReparsePoint) != 0) answer = followLink();
    if (!answer.answered) {
        error = answer.error;
        return MeansMissing(answer.error) ? PathJudgement::Missing : PathJudgement::CannotExamine;
    }
    return (answer.attributes & FileAttributeDirectory) != 0 ? PathJudgement::Directory : PathJudgement::File;
}
