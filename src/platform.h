#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <memory_resource>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "byte_source.h"
#include "name_comparison.h"

// Everything the program asks of the operating system. Each platform implements this header in
// its own source file; nothing else in the program touches the operating system.
namespace Platform {

// Adopts the user's locale for name comparison, and makes a write to a pipe whose reader has
// gone fail with an error instead of ending the process. Returns what the environment names where
// that locale cannot be set ("de_DE.UTF-8 (LC_ALL)"), and names are then compared in the C locale;
// else nothing.
std::string PrepareProcess();

// The arguments after the program's own name, as the platform splits the command line.
// Empty arguments never count.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// What a path names, found from the file system's own record of it: nothing is opened.
enum class PathKind {
    Missing,    // nothing by that name (or a component on the way is not a folder)
    Directory,
    File,       // a regular file, or a pipe or FIFO to read from
};
// Throws InputError for a path that exists but cannot be examined (a folder the user may not
// enter, a loop of symbolic links, a name too long, an I/O error), and for a device or socket,
// which is refused without being opened.
PathKind ExaminePath(const std::string& path);

// Refuses a stream by its first bytes, before the rest is read: `check` gets its first `bytes`
// bytes, or the whole of a shorter stream, and throws InputError to refuse it.
struct StreamStartCheck {
    std::size_t bytes = 0;
    std::function<void(ByteView start)> check;
};

// The named file as a source of byte ranges. A regular file is read range by range as the scan
// asks, each range into memory of its own (the large ones in huge pages, where the system offers
// them); a range that comes back short (the file shrank) or cannot be read ends the run with a
// message. Anything else that can be read (a pipe, a FIFO, a file that reports no size) is read
// whole up front, once `startCheck` has accepted its first bytes, up to half the smaller of the
// physical memory and the process's address-space limit, so that an endless stream ends in a
// message, not in exhausted memory. Throws InputError when the file cannot be opened or read, or
// names a device.
std::unique_ptr<ByteSource> OpenFileSource(const std::string& path, const StreamStartCheck& startCheck = {});

// A thin archive's member file, at the path worked out from the archive's (ThinMemberPath): a
// regular file only, which is then read as a file given on the command line is; anything else (a
// folder, a device, a FIFO, a socket) is refused from its file-system record, never opened.
// Throws InputError naming the path.
std::unique_ptr<ByteSource> OpenMemberFile(const std::string& archivePath, std::string_view memberName);

enum class OutputKind {
    Console,     // a terminal: output is written out at every line end
    FileOrPipe,  // output is written out only when the buffer fills and at the end
    Unusable,    // closed or invalid: the first line written fails
};
OutputKind StandardOutputKind();

// Writes all of `bytes` to standard output. Throws ConsoleError.
void WriteStandardOutput(std::string_view bytes);

// An interrupt that came while standard input was read for the final wait: SIGINT, SIGTERM or
// SIGHUP, which no longer end the process there, so that the pending report can be written out
// before it ends as the signal would end it (EndAsInterrupted).
struct Interrupted {
    int signal;
};

// Reads at most buffer.size() bytes from standard input; 0 means the end of input (including a
// broken pipe). Throws ConsoleError, or Interrupted where the system has such interrupts.
std::size_t ReadStandardInput(std::span<char> buffer);

// Ends the process as the interrupt would have ended it.
[[noreturn]] void EndAsInterrupted(const Interrupted& interrupt);

// Whether standard input is a regular file, whose offset can be put back after reading ahead.
bool StandardInputIsRegularFile();

// Moves standard input's offset back by `bytes` (a regular file's), so that the next reader of
// the same input starts there. Throws ConsoleError.
void GiveBackStandardInput(std::size_t bytes);

// Best effort: standard error may itself be closed, and there is nowhere left to report that.
void WriteStandardError(std::string_view text) noexcept;

// Line break of every line written to standard output, whatever the platform.
inline constexpr std::string_view LineBreak = "\r\n";

// Name comparison in the user's locale: letter case folded the way the locale folds it.
NameComparison LocaleNameComparison();

// 32 bits from the system's source of random bytes, which seed the run's hashes. Throws
// std::system_error where the system gives none.
std::uint32_t SystemEntropy();

// Memory for the large blocks of a run, the string table and the name list: blocks the system
// can fault in quickly (huge pages), where it offers them.
std::pmr::memory_resource& LargeBlockMemory();

}  // namespace Platform
