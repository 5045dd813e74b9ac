#include "console.h"

#include <algorithm>
#include <span>

#include "errors.h"

namespace {

// A line feed ends the awaited line; byte 26 (Ctrl+Z) ends console input on Windows.
constexpr std::string_view LineEnders("\n\x1A", 2);

}  // namespace

Console::Console() : kind_(Platform::StandardOutputKind()) {}

void Console::WriteLine(std::string_view line)
{
    if (kind_ == Platform::OutputKind::Unusable) {
        outputFailed_ = true;
        throw ConsoleError("cannot write to standard output: it is closed or unusable");
    }
    Append(line);
    Append(Platform::LineBreak);
    if (kind_ == Platform::OutputKind::Console) Flush();
}

void Console::Append(std::string_view bytes)
{
    while (!bytes.empty()) {
        const std::size_t taken = std::min(bytes.size(), buffer_.size() - pending_);
        std::copy_n(bytes.begin(), taken, buffer_.begin() + static_cast<std::ptrdiff_t>(pending_));
        pending_ += taken;
        bytes.remove_prefix(taken);
        if (pending_ == buffer_.size()) Flush();
    }
}

void Console::Flush()
{
    if (pending_ == 0) return;
    const std::string_view bytes(buffer_.data(), pending_);
    pending_ = 0;
    WriteOut(bytes);
}

void Console::WriteOut(std::string_view bytes)
{
    if (bytes.empty()) return;
    try {
        Platform::WriteStandardOutput(bytes);
    } catch (const ConsoleError&) {
        outputFailed_ = true;
        throw;
    }
}

void Console::FlushAfterFailure() noexcept
{
    if (outputFailed_) return;
    try {
        Flush();
    } catch (const ConsoleError&) {
        // The failure being reported already ends the run; this one adds nothing to it.
    }
}

void Console::WaitForLine()
{
    // The line is taken and nothing after it, which belongs to whoever reads the input next (a
    // script's loop, the command after this one). A regular file is read in blocks and its offset
    // put back just past the line; anything else (a pipe, a terminal) is read byte by byte, since
    // what it hands over cannot be given back.
    const bool regularFile = Platform::StandardInputIsRegularFile();
    std::array<char, 128> block{};
    const std::span<char> request = regularFile ? std::span<char>(block) : std::span<char>(block).first(1);
    for (;;) {
        const std::size_t got = Platform::ReadStandardInput(request);
        if (got == 0) return;
        const std::size_t end = std::string_view(block.data(), got).find_first_of(LineEnders);
        if (end == std::string_view::npos) continue;
        if (regularFile) Platform::GiveBackStandardInput(got - end - 1);
        return;
    }
}
