#include "windows_path.h"

namespace {

constexpr std::u16string_view DevicePrefix = u"\\\\.\\";
constexpr std::u16string_view ExtendedPrefix = u"\\\\?\\";
constexpr std::u16string_view SharePrefix = u"\\\\";
constexpr std::u16string_view ExtendedSharePrefix = u"\\\\?\\UNC\\";

}  // namespace

bool IsDevicePath(std::u16string_view fullPath)
{
    return fullPath.starts_with(DevicePrefix);
}

std::u16string ExtendedLengthPath(std::u16string_view fullPath)
{
    if (fullPath.starts_with(ExtendedPrefix) || fullPath.starts_with(DevicePrefix)) return std::u16string(fullPath);
    if (fullPath.starts_with(SharePrefix)) {
        return std::u16string(ExtendedSharePrefix).append(fullPath.substr(SharePrefix.size()));
    }
    return std::u16string(ExtendedPrefix).append(fullPath);
}
