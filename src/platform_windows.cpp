#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <memory_resource>
#include <string>

#include "command_line.h"
#include "errors.h"
#include "platform.h"

namespace Platform {

namespace {

// The system's text for an error code, without its trailing line break.
std::string ErrorText(DWORD error)
{
    char* text = nullptr;
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length == 0 ? "error " + std::to_string(error) : std::string(text, length);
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

// Keys are LCMapStringA sort keys, whose byte equality is CompareStringA's equality.
void SortKey(std::string_view name, std::string& key)
{
    constexpr DWORD flags = LCMAP_SORTKEY | NORM_IGNORECASE;
    // An empty name is passed as an empty zero-terminated string, since a length of 0 is refused.
    const char* const source = name.empty() ? "" : name.data();
    const int sourceLength = name.empty() ? -1 : static_cast<int>(name.size());
    const int size = ::LCMapStringA(LOCALE_USER_DEFAULT, flags, source, sourceLength, nullptr, 0);
    if (size > 0) {
        key.resize(static_cast<std::size_t>(size));
        const int written = ::LCMapStringA(LOCALE_USER_DEFAULT, flags, source, sourceLength,
                                           reinterpret_cast<char*>(key.data()), size);
        if (written > 0) {
            key.resize(static_cast<std::size_t>(written));
            return;
        }
    }
    // No sort key (a name far too long for the API): the name itself stands for its key, behind
    // a zero byte, which no sort key starts with.
    key.assign(1, '\0');
    key.append(name);
}

}  // namespace

void PrepareProcess()
{
    // A missing drive or disk must give an error, not a dialog box.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

std::vector<std::string> CommandLineArguments(int /*argc*/, char** /*argv*/)
{
    // The runtime's own splitting follows other rules (backslash escapes, "" as an argument).
    std::vector<std::string> arguments = SplitCommandLine(::GetCommandLineA());
    if (!arguments.empty()) arguments.erase(arguments.begin());  // the program's own name
    return arguments;
}

bool IsExistingNonDirectory(const std::string& path)
{
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

FileImage ReadFileImage(const std::string& path)
{
    const HANDLE handle =
        ::CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) throw InputError("cannot open the file: " + ErrorText(::GetLastError()));
    const FileHandle file(handle);

    DWORD high = 0;
    const DWORD low = ::GetFileSize(file.Get(), &high);
    if (low == INVALID_FILE_SIZE && ::GetLastError() != NO_ERROR) {
        throw InputError("cannot query the file size: " + ErrorText(::GetLastError()));
    }
    if (high != 0) {
        const auto size = (static_cast<std::uint64_t>(high) << 32) | low;
        throw InputError("the file is too large to load (" + std::to_string(size) +
                         " bytes; this build reads files below 4 GiB)");
    }

    FileImage image = FileImage::Allocate(low, LargeBlockMemory());

    DWORD got = 0;
    if (::ReadFile(file.Get(), image.storage.get(), low, &got, nullptr) == 0) {
        throw InputError("cannot read the file: " + ErrorText(::GetLastError()));
    }
    if (got != low) {
        throw InputError("the file became shorter while it was read (" + std::to_string(got) + " of " +
                         std::to_string(low) + " bytes)");
    }
    return image;
}

OutputKind StandardOutputKind()
{
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (!IsUsable(output)) return OutputKind::Unusable;
    switch (::GetFileType(output)) {
    case FILE_TYPE_CHAR: {
        // A console, or another character device such as NUL, which takes output like a file.
        DWORD mode = 0;
        return ::GetConsoleMode(output, &mode) != 0 ? OutputKind::Console : OutputKind::FileOrPipe;
    }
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
