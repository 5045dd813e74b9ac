#ifndef NOMINMAX
#define NOMINMAX
#endif
// rand_s, declared only on request.
#define _CRT_RAND_S
#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <csignal>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <new>
#include <system_error>
#include <string>
#include <utility>

#include "command_line.h"
#include "errors.h"
#include "member_path.h"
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

// A handle, closed by whoever holds it last.
class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    FileHandle(FileHandle&& other) noexcept : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    FileHandle& operator=(FileHandle&&) = delete;
    ~FileHandle()
    {
        if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    }
    [[nodiscard]] HANDLE Get() const { return handle_; }

private:
    HANDLE handle_;
};

// A file on disk, read at the offsets the scan asks for, each range into memory of its own. The
// bytes are the program's own, so a file that shrinks or a drive that goes away cannot fault a
// reader.
class FileSource final : public ByteSource {
public:
    FileSource(FileHandle&& file, std::uint64_t size) : file_(std::move(file)), size_(size) {}

    [[nodiscard]] std::uint64_t Size() const override { return size_; }
    std::uint64_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) const override
    {
        // Read at the handle's position, set first, rather than at an offset given in an OVERLAPPED:
        // a read given one also queues its completion, which under wine is a round trip to its
        // server for every read, dearer than the read itself. The handle is this source's alone.
        std::uint64_t done = 0;
        while (done < into.size()) {
            LARGE_INTEGER position{};
            position.QuadPart = static_cast<LONGLONG>(offset + done);
            if (::SetFilePointerEx(file_.Get(), position, nullptr, FILE_BEGIN) == 0) {
                throw InputError("cannot read the file: " + ErrorText(::GetLastError()));
            }
            const auto chunk = static_cast<DWORD>(std::min<std::uint64_t>(into.size() - done, 1U << 30));
            DWORD got = 0;
            if (::ReadFile(file_.Get(), into.data() + done, chunk, &got, nullptr) == 0) {
                const DWORD error = ::GetLastError();
                if (error == ERROR_HANDLE_EOF) break;
                throw InputError("cannot read the file: " + ErrorText(error));
            }
            if (got == 0) break;
            done += got;
        }
        return done;
    }

private:
    FileHandle file_;
    std::uint64_t size_;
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
    const std::u16string given(resolved.given.begin(), resolved.given.end());
    if (IsRawPath(given)) {
        // Taken as written: GetFullPathNameW would strip a trailing dot or space and resolve "..",
        // and so name another file than the one the raw form names, or one Windows refuses.
        resolved.full = resolved.given;
        resolved.device = IsDevicePath(given);
        resolved.forFileFunctions = resolved.given;
        return resolved;
    }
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

// A pipe that the parent set to PIPE_NOWAIT answers at once where a blocking one would wait: a
// write with no room succeeds with nothing written, a read with nothing to read fails with
// ERROR_NO_DATA. The tool waits all the same, a little longer each time, up to a few milliseconds.
class Backoff {
public:
    // Sleeps, and returns how long.
    DWORD Wait()
    {
        const DWORD slept = next_;
        ::Sleep(slept);
        next_ = std::min<DWORD>(2 * next_ + 1, 16);
        return slept;
    }
    void Reset() { next_ = 0; }

private:
    DWORD next_ = 0;
};

// How long a message waits for room in a full non-blocking standard error pipe.
constexpr DWORD StandardErrorPatienceMilliseconds = 2000;

// Writes all of `bytes` to a file, pipe or console. A full non-blocking pipe takes nothing:
// Windows writes what fits of a request, wine nothing when the request is larger than the room
// left. So a request that put nothing in is asked again smaller, down to one byte, growing back
// once bytes go in, and with no room even for a byte the reader is waited for, as a blocking pipe
// would, up to `patience` milliseconds in all (INFINITE: as long as it takes). False when a write
// fails (GetLastError says why) or the patience runs out.
bool WriteAll(HANDLE handle, std::string_view bytes, DWORD patience)
{
    constexpr std::size_t LargestRequest = std::size_t{1} << 30;
    std::size_t request = LargestRequest;
    Backoff backoff;
    DWORD waited = 0;
    while (!bytes.empty()) {
        DWORD written = 0;
        const auto chunk = static_cast<DWORD>(std::min(bytes.size(), request));
        if (::WriteFile(handle, bytes.data(), chunk, &written, nullptr) == 0) return false;
        if (written != 0) {
            backoff.Reset();
            request = std::min(LargestRequest, 2 * std::max<std::size_t>(request, written));
            bytes.remove_prefix(written);
        } else if (chunk > 1) {
            request = chunk / 2;
        } else if (patience != INFINITE && waited >= patience) {
            ::SetLastError(ERROR_TIMEOUT);
            return false;
        } else {
            waited += backoff.Wait();
        }
    }
    return true;
}

bool IsConsole(HANDLE handle)
{
    DWORD mode = 0;
    return ::GetFileType(handle) == FILE_TYPE_CHAR && ::GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

std::string PrepareProcess()
{
    // A missing drive or disk must give an error, not a dialog box.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    // Names compare in the user's default locale, which is always there.
    return {};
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

PathKind ExaminePath(const std::string& path)
{
    const WidePath resolved = ResolvePath(path);
    // Opening a device can have effects of its own (COM1 with share mode 0 takes a serial port).
    if (resolved.device) throw InputError("is a device, not a file (" + Narrow(resolved.full) + ")");
    const wchar_t* const forFileFunctions = resolved.forFileFunctions.c_str();
    const auto ask = [](DWORD attributes) {
        return attributes == INVALID_FILE_ATTRIBUTES ? PathAnswer{false, 0, ::GetLastError()}
                                                     : PathAnswer{true, attributes, 0};
    };
    // A link is judged by what it leads to: opening it, with no access asked, follows it.
    const auto followLink = [forFileFunctions] {
        const HANDLE target = ::CreateFileW(forFileFunctions, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (target == INVALID_HANDLE_VALUE) return PathAnswer{false, 0, ::GetLastError()};
        const FileHandle held(target);
        BY_HANDLE_FILE_INFORMATION information{};
        if (::GetFileInformationByHandle(held.Get(), &information) == 0) return PathAnswer{false, 0, ::GetLastError()};
        return PathAnswer{true, information.dwFileAttributes, 0};
    };
    std::uint32_t error = 0;
    switch (JudgePath(ask(::GetFileAttributesW(forFileFunctions)), followLink, error)) {
    case PathJudgement::Missing: return PathKind::Missing;
    case PathJudgement::Directory: return PathKind::Directory;
    case PathJudgement::File: return PathKind::File;
    case PathJudgement::CannotExamine: break;
    }
    throw InputError("cannot examine the path: " + ErrorText(error));
}

std::unique_ptr<ByteSource> OpenFileSource(const std::string& path, const StreamStartCheck& /*startCheck*/)
{
    static constexpr const char* NotAFile = "is a device, not a file";
    const WidePath resolved = ResolvePath(path);
    if (resolved.device) throw InputError(std::string(NotAFile) + " (" + Narrow(resolved.full) + ")");
    // Others may read the file meanwhile (an editor, a viewer, an indexer), but not write it: a file
    // open for writing is refused with a sharing violation, and none can be opened for writing
    // while this handle is open.
    const HANDLE handle = ::CreateFileW(resolved.forFileFunctions.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) throw InputError("cannot open the file: " + ErrorText(::GetLastError()));
    // The handle stays open as long as the source, which reads its ranges through it.
    FileHandle file(handle);
    if (::GetFileType(file.Get()) != FILE_TYPE_DISK) throw InputError(NotAFile);

    LARGE_INTEGER fileSize{};
    if (::GetFileSizeEx(file.Get(), &fileSize) == 0) {
        throw InputError("cannot query the file size: " + ErrorText(::GetLastError()));
    }
    const auto size = static_cast<std::uint64_t>(fileSize.QuadPart);
    if (size > SIZE_MAX) throw InputError("the file is too large to read here (" + std::to_string(size) + " bytes)");
    return std::make_unique<FileSource>(std::move(file), size);
}

std::unique_ptr<ByteSource> OpenMemberFile(const std::string& archivePath, std::string_view memberName)
{
    const std::string path = ThinMemberPath(archivePath, memberName, PathStyle::Windows);
    const std::string its = "its file " + path;
    try {
        switch (ExaminePath(path)) {
        case PathKind::Missing: throw InputError(its + " does not exist");
        case PathKind::Directory: throw InputError(its + " is a directory, not a file");
        case PathKind::File: break;
        }
        return OpenFileSource(path);
    } catch (const InputError& error) {
        if (error.Message().starts_with(its)) throw;
        throw InputError(its + ": " + error.Message());
    }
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
    if (!WriteAll(output, bytes, INFINITE)) {
        throw ConsoleError("cannot write to standard output: " + ErrorText(::GetLastError()));
    }
}

// Ctrl+C and Ctrl+Break no longer end the process while it waits for a line from the console: the
// console's read fails instead, and the run ends once the report is written out.
BOOL WINAPI KeepRunningOnInterrupt(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    (void)::CancelIoEx(::GetStdHandle(STD_INPUT_HANDLE), nullptr);
    return TRUE;
}

std::size_t ReadStandardInput(std::span<char> buffer)
{
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    if (!IsUsable(input)) throw ConsoleError("cannot read standard input: it is closed or unusable");
    if (IsConsole(input)) (void)::SetConsoleCtrlHandler(KeepRunningOnInterrupt, TRUE);
    Backoff backoff;
    for (;;) {
        DWORD got = 0;
        if (::ReadFile(input, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) != 0) return got;
        const DWORD error = ::GetLastError();
        if (error == ERROR_OPERATION_ABORTED && IsConsole(input)) throw Interrupted{SIGINT};
        if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
        // An empty non-blocking pipe: wait for the line, as on a blocking one.
        if (error == ERROR_NO_DATA) {
            backoff.Wait();
            continue;
        }
        throw ConsoleError("cannot read standard input: " + ErrorText(error));
    }
}

void EndAsInterrupted(const Interrupted& /*interrupt*/)
{
    // The status Windows gives a console program that Ctrl+C ended.
    ::ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

bool StandardInputIsRegularFile()
{
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    return IsUsable(input) && ::GetFileType(input) == FILE_TYPE_DISK;
}

void GiveBackStandardInput(std::size_t bytes)
{
    if (bytes == 0) return;
    LARGE_INTEGER back{};
    back.QuadPart = -static_cast<LONGLONG>(bytes);
    if (::SetFilePointerEx(::GetStdHandle(STD_INPUT_HANDLE), back, nullptr, FILE_CURRENT) == 0) {
        throw ConsoleError("cannot put standard input back past the line read: " + ErrorText(::GetLastError()));
    }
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
    // A file or pipe gets the message in UTF-8. A full non-blocking pipe is waited for a while:
    // with nothing left to report to, a reader that never drains it must not hold the run up.
    (void)WriteAll(error, text, StandardErrorPatienceMilliseconds);
}

namespace {

// Large blocks straight from the system; smaller ones from the heap, which hands out again the
// pages earlier blocks of the run freed, where fresh pages cost about a microsecond each.
class LargeBlockResource : public std::pmr::memory_resource {
private:
    static constexpr std::size_t LargeBlockBytes = std::size_t{1} << 20;

    void* do_allocate(std::size_t bytes, std::size_t alignment) override
    {
        if (bytes < LargeBlockBytes || alignment > 4096) return std::pmr::new_delete_resource()->allocate(bytes, alignment);
        // Pages come in as they are first written: a block may be reserved larger than it is filled.
        void* const block = ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        if (block == nullptr) throw std::bad_alloc();
        return block;
    }

    void do_deallocate(void* block, std::size_t bytes, std::size_t alignment) override
    {
        if (bytes < LargeBlockBytes || alignment > 4096) {
            std::pmr::new_delete_resource()->deallocate(block, bytes, alignment);
            return;
        }
        (void)::VirtualFree(block, 0, MEM_RELEASE);
    }

    [[nodiscard]] bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override
    {
        return this == &other;
    }
};

}  // namespace

std::uint32_t SystemEntropy()
{
    // The C runtime's own source, which the system's random number generator feeds: no DLL beyond
    // the runtime's is loaded for it.
    unsigned int bits = 0;
    if (const errno_t error = ::rand_s(&bits); error != 0) {
        throw std::system_error(error, std::generic_category(), "rand_s");
    }
    return bits;
}

std::pmr::memory_resource& LargeBlockMemory()
{
    static LargeBlockResource resource;
    return resource;
}

NameComparison LocaleNameComparison()
{
    NameComparison comparison;
    comparison.key = SortKey;
    // Sort keys are laid out by weight class, so appending "32" to a name does not append it to
    // its key, and ASCII names do not simply fold: CompareStringA ignores some characters. A file
    // whose names are all plain is compared by ASCII folding all the same (ReportTwins).
    comparison.asciiFoldsLikeC = false;
    comparison.suffixCarriesOver = false;
    comparison.keyLayout = NameComparison::KeyLayout::Levels;
    return comparison;
}

}  // namespace Platform
