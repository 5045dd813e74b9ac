#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform.h"

// Standard output through a 128-byte buffer, and the wait for one line on standard input.
// On a terminal each line is written out at its end; on a file or pipe the buffer is written
// only when it fills and by Flush at the end of the run. Failures throw ConsoleError.
class Console {
public:
    Console();

    // Writes the line's bytes unchanged, followed by CR LF.
    void WriteLine(std::string_view line);

    // Writes each line as WriteLine does. On a file or pipe, the full 128-byte blocks that they
    // fill go out in one call rather than one call a block: the same bytes, before the wait as
    // before, at a fraction of the cost (a call is dear under wine, and a pipe's reader wakes
    // once). The last partial block waits, as ever, for the end of the run.
    template <class Lines>
    void WriteLines(const Lines& lines)
    {
        if (kind_ != Platform::OutputKind::FileOrPipe) {
            for (const std::string_view line : lines) WriteLine(line);
            return;
        }
        std::string blocks(buffer_.data(), pending_);
        pending_ = 0;
        for (const std::string_view line : lines) blocks.append(line).append(Platform::LineBreak);
        const std::size_t whole = blocks.size() / buffer_.size() * buffer_.size();
        WriteOut(std::string_view(blocks).substr(0, whole));
        Append(std::string_view(blocks).substr(whole));
    }

    // Reads standard input until a line feed, byte 26 or the end of input, and nothing past them;
    // reading does not write out pending output.
    static void WaitForLine();

    // Writes out pending output.
    void Flush();

    // Writes out what can still be written, before an error report; never throws.
    void FlushAfterFailure() noexcept;

private:
    void Append(std::string_view bytes);
    void WriteOut(std::string_view bytes);

    std::array<char, 128> buffer_{};
    std::size_t pending_ = 0;
    Platform::OutputKind kind_;
    bool outputFailed_ = false;
};
