#pragma once

#include <array>
#include <cstddef>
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

    // Reads standard input until a line feed, byte 26 or the end of input; reading does not
    // write out pending output.
    static void WaitForLine();

    // Writes out pending output.
    void Flush();

    // Writes out what can still be written, before an error report; never throws.
    void FlushAfterFailure() noexcept;

private:
    void Append(std::string_view bytes);

    std::array<char, 128> buffer_{};
    std::size_t pending_ = 0;
    Platform::OutputKind kind_;
    bool outputFailed_ = false;
};
