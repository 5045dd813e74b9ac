#pragma once

#include <cstddef>
#include <memory_resource>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "file_image.h"
#include "name_comparison.h"

// Everything the program asks of the operating system. Each platform implements this header in
// its own source file; nothing else in the program touches the operating system.
namespace Platform {

// Adopts the user's locale for name comparison, and makes a write to a pipe whose reader has
// gone fail with an error instead of ending the process.
void PrepareProcess();

// The arguments after the program's own name, as the platform splits the command line.
// Empty arguments never count.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// True when `path` names an existing file-system entry that is not a directory.
bool IsExistingNonDirectory(const std::string& path);

// The whole named file as an image: a regular file is mapped, so that only the pages the scan
// reads are brought into memory, and anything else that can be read (a pipe, a FIFO) is read to
// its end. Throws InputError when it cannot be opened, read or mapped, or names a device.
FileImage ReadFileImage(const std::string& path);

enum class OutputKind {
    Console,     // a terminal: output is written out at every line end
    FileOrPipe,  // output is written out only when the buffer fills and at the end
    Unusable,    // closed or invalid: the first line written fails
};
OutputKind StandardOutputKind();

// Writes all of `bytes` to standard output. Throws ConsoleError.
void WriteStandardOutput(std::string_view bytes);

// Reads at most buffer.size() bytes from standard input; 0 means the end of input (including a
// broken pipe). Throws ConsoleError.
std::size_t ReadStandardInput(std::span<char> buffer);

// Best effort: standard error may itself be closed, and there is nowhere left to report that.
void WriteStandardError(std::string_view text) noexcept;

// Line break of every line written to standard output, whatever the platform.
inline constexpr std::string_view LineBreak = "\r\n";

// Name comparison in the user's locale: letter case folded the way the locale folds it.
NameComparison LocaleNameComparison();

// Memory for the large blocks of a run, the file image and the name list: blocks the system
// can fault in quickly (huge pages), where it offers them.
std::pmr::memory_resource& LargeBlockMemory();

}  // namespace Platform
