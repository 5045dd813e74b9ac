#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <string>

#include "command_line.h"
#include "errors.h"
#include "platform.h"
#include "wide_text.h"
#include "windows_path.h"

namespace Platform {

namespace {

// Text passes between the program (WTF-8) and the wide Windows functions (UTF-16) unit by unit:
// wchar_t is a UTF-16 unit on Windows.
std::wstring Wide(std::string_view text)
{
    const std::u16string units = Utf16FromWtf8(text);
    return {units.begin(), units.end()};
}

std::string Narrow(std::wstring_view text)
{
    return Wtf8FromUtf16(std::u16string(text.begin(), text.end()));
}

// The system's text for an error code, without its trailing line break.
std::string ErrorText(DWORD error)
{
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = length == 0 ? "error " + std::to_string(error) : Narrow(std::wstring_view(text, length));
    if (text != nullptr) ::LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
        message.pop_back();
    }
    return message;
}

// Closes the handle on every path out of ReadFileImage.
class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { ::CloseHandle(handle_); }
    [[nodiscard]] HANDLE Get() const { return handle_; }

private:
    HANDLE handle_;
};

bool IsUsable(HANDLE handle)
{
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// Keys are LCMapStringA sort keys, whose byte equality is CompareStringA's equality. A name the
// function cannot map (far beyond its limits) cannot be compared as the locale compares, so the
// file is refused rather than compared some other way.
void SortKey(std::string_view name, std::string& key)
{
    constexpr DWORD flags = LCMAP_SORTKEY | NORM_IGNORECASE;
    const auto refuse = [&name](const std::string& why) {
        throw InputError("a name of " + std::to_string(name.size()) +
                         " bytes cannot be compared in the user's locale (" + why + ")");
    };
    if (name.size() > INT_MAX) refuse("LCMapStringA takes at most " + std::to_string(INT_MAX) + " bytes");
    // An empty name is passed as an empty zero-terminated string, since a length of 0 is refused.
    const char* const source = name.empty() ? "" : name.data();
    const int sourceLength = name.empty() ? -1 : static_cast<int>(name.size());
    const int size = ::LCMapStringA(LOCALE_USER_DEFAULT, flags, source, sourceLength, nullptr, 0);
    if (size <= 0) refuse("LCMapStringA: " + ErrorText(::GetLastError()));
    key.resize(static_cast<std::size_t>(size));
    const int written =
        ::LCMapStringA(LOCALE_USER_DEFAULT, flags, source, sourceLength, reinterpret_cast<char*>(key.data()), size);
    if (written <= 0) refuse("LCMapStringA: " + ErrorText(::GetLastError()));
    key.resize(static_cast<std::size_t>(written));
}

// A path as the user gave it, and as the file functions take it: full, and in the form that has
// no MAX_PATH limit unless it names a device.
struct WidePath {
    std::wstring given;
    std::wstring full;
    bool device = false;
    std::wstring forFileFunctions;
};

WidePath ResolvePath(const std::string& path)
{
    WidePath resolved;
    resolved.given = Wide(path);
    const DWORD needed = ::GetFullPathNameW(resolved.given.c_str(), 0, nullptr, nullptr);
    if (needed != 0) {
        resolved.full.resize(needed);
        const DWORD length = ::GetFullPathNameW(resolved.given.c_str(), needed, resolved.full.data(), nullptr);
        resolved.full.resize(length < needed ? length : 0);
    }
    if (resolved.full.empty()) {
        // No full path (an empty or malformed one): the functions get the path as it was given.
        resolved.forFileFunctions = resolved.given;
        return resolved;
    }
    const std::u16string full(resolved.full.begin(), resolved.full.end());
    resolved.device = IsDevicePath(full);
    const std::u16string extended = resolved.device ? full : ExtendedLengthPath(full);
    resolved.forFileFunctions.assign(extended.begin(), extended.end());
    return resolved;
}

bool IsConsole(HANDLE handle)
{
    DWORD mode = 0;
    return ::GetFileType(handle) == FILE_TYPE_CHAR && ::GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

void PrepareProcess()
{
    // A missing drive or disk must give an error, not a dialog box.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

std::vector<std::string> CommandLineArguments(int /*argc*/, char** /*argv*/)
{
    // The wide command line, since the 8-bit one holds the ANSI code page's best-fit spelling of
    // a path, which may name another file. The runtime's own splitting follows other rules
    // (backslash escapes, "" as an argument).
    const std::wstring_view commandLine = ::GetCommandLineW();
    const std::vector<std::u16string> split = SplitCommandLine(std::u16string(commandLine.begin(), commandLine.end()));
    std::vector<std::string> arguments;
    for (std::size_t index = 1; index < split.size(); ++index) arguments.push_back(Wtf8FromUtf16(split[index]));
    return arguments;
}

bool IsExistingNonDirectory(const std::string& path)
{
    const WidePath resolved = ResolvePath(path);
    // A device's attributes come only from its name as given; opening it is refused later.
    const std::wstring& asked = resolved.device ? resolved.given : resolved.forFileFunctions;
    const DWORD attributes = ::GetFileAttributesW(asked.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

FileImage ReadFileImage(const std::string& path)
{
    static constexpr const char* NotAFile = "is a device, not a file";
    // Opening a device can have effects of its own (COM1 with share mode 0 takes a serial port).
    const WidePath resolved = ResolvePath(path);
    if (resolved.device) throw InputError(std::string(NotAFile) + " (" + Narrow(resolved.full) + ")");
    const HANDLE handle = ::CreateFileW(resolved.forFileFunctions.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) throw InputError("cannot open the file: " + ErrorText(::GetLastError()));
    // The handle stays open as long as the image: with share mode 0 no other process can write
    // the file meanwhile, and a mapped file cannot be cut shorter.
    auto file = std::make_shared<FileHandle>(handle);
    if (::GetFileType(file->Get()) != FILE_TYPE_DISK) throw InputError(NotAFile);

    LARGE_INTEGER fileSize{};
    if (::GetFileSizeEx(file->Get(), &fileSize) == 0) {
        throw InputError("cannot query the file size: " + ErrorText(::GetLastError()));
    }
    const auto size = static_cast<std::uint64_t>(fileSize.QuadPart);
    FileImage image;
    if (size == 0) return image;  // an empty file cannot be mapped, and holds nothing to map
    if (size > SIZE_MAX) throw InputError("the file is too large to map (" + std::to_string(size) + " bytes)");

    // Mapped, so that only the pages the scan reads are brought into memory.
    const HANDLE mapping = ::CreateFileMappingW(file->Get(), nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping == nullptr) throw InputError("cannot map the file: " + ErrorText(::GetLastError()));
    const FileHandle mappingHandle(mapping);
    const void* const view = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    if (view == nullptr) throw InputError("cannot map the file: " + ErrorText(::GetLastError()));
    image.owner = std::shared_ptr<const void>(view, [file](const void* bytes) { ::UnmapViewOfFile(bytes); });
    image.data = static_cast<const std::uint8_t*>(view);
    image.size = static_cast<std::size_t>(size);
    return image;
}

OutputKind StandardOutputKind()
{
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (!IsUsable(output)) return OutputKind::Unusable;
    switch (::GetFileType(output)) {
    case FILE_TYPE_CHAR:
        // A console, or another character device such as NUL, which takes output like a file.
        return IsConsole(output) ? OutputKind::Console : OutputKind::FileOrPipe;
    case FILE_TYPE_DISK:
    case FILE_TYPE_PIPE:
        return OutputKind::FileOrPipe;
    default:
        return OutputKind::Unusable;
    }
}

void WriteStandardOutput(std::string_view bytes)
{
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (!IsUsable(output)) throw ConsoleError("cannot write to standard output: it is closed or unusable");
    while (!bytes.empty()) {
        DWORD written = 0;
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 30));
        if (::WriteFile(output, bytes.data(), chunk, &written, nullptr) == 0 || written == 0) {
            throw ConsoleError("cannot write to standard output: " + ErrorText(::GetLastError()));
        }
        bytes.remove_prefix(written);
    }
}

std::size_t ReadStandardInput(std::span<char> buffer)
{
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    if (!IsUsable(input)) throw ConsoleError("cannot read standard input: it is closed or unusable");
    DWORD got = 0;
    if (::ReadFile(input, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) == 0) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
        throw ConsoleError("cannot read standard input: " + ErrorText(error));
    }
    return got;
}

void WriteStandardError(std::string_view text) noexcept
{
    const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    if (!IsUsable(error)) return;
    if (IsConsole(error)) {
        // A console shows the path as the user gave it, whatever its code page.
        try {
            const std::wstring converted = Wide(text);
            std::wstring_view wide = converted;
            while (!wide.empty()) {
                DWORD written = 0;
                const auto chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size(), 1U << 14));
                if (::WriteConsoleW(error, wide.data(), chunk, &written, nullptr) == 0 || written == 0) return;
                wide.remove_prefix(written);
            }
        } catch (const std::bad_alloc&) {
        }
        return;
    }
    // A file or pipe gets the message in UTF-8.
    while (!text.empty()) {
        DWORD written = 0;
        if (::WriteFile(error, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) == 0 || written == 0) {
            return;
        }
        text.remove_prefix(written);
    }
}

std::pmr::memory_resource& LargeBlockMemory()
{
    return *std::pmr::new_delete_resource();
}

NameComparison LocaleNameComparison()
{
    NameComparison comparison;
    comparison.key = SortKey;
    // Sort keys are laid out by weight class, so appending "32" to a name does not append it to
    // its key, and ASCII names do not simply fold: CompareStringA ignores some characters.
    comparison.asciiFoldsLikeC = false;
    comparison.suffixCarriesOver = false;
    return comparison;
}

}  // namespace Platform
