// Starts TWINSCAN_PROGRAM with the command line TWINSCAN_COMMAND_LINE (as the command-line
// launcher does) with one standard handle a pipe in PIPE_NOWAIT mode, the way a parent may leave
// it, and plays the other end slowly:
//   stdout: its standard output goes to a 1 KiB non-blocking pipe that is read only after a
//           second (or the milliseconds a second argument gives), and then only as far as it
//           holds bytes, never waiting in a read, and copied to this program's standard output;
//   stdin:  its standard input is an empty non-blocking pipe; after a second the program must
//           still be waiting (else this exits with 99), and then it gets a line.
// The exit status is the program's, or 127 when it cannot be started.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <string>

#include "environment_variable.h"

namespace {

// A pipe whose server end this program keeps (blocking) and whose client end, non-blocking,
// goes to the child for reading or writing.
struct NoWaitPipe {
    HANDLE server = INVALID_HANDLE_VALUE;
    HANDLE client = INVALID_HANDLE_VALUE;
};

NoWaitPipe MakePipe(bool childWrites)
{
    const std::wstring name = L"\\\\.\\pipe\\twinscan-nowait-" + std::to_wstring(::GetCurrentProcessId());
    NoWaitPipe pipe;
    pipe.server = ::CreateNamedPipeW(name.c_str(), childWrites ? PIPE_ACCESS_INBOUND : PIPE_ACCESS_OUTBOUND,
                                     PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 1024, 1024, 0, nullptr);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    pipe.client = ::CreateFileW(name.c_str(), childWrites ? GENERIC_WRITE : GENERIC_READ | FILE_WRITE_ATTRIBUTES, 0,
                                &inherit, OPEN_EXISTING, 0, nullptr);
    DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
    if (pipe.client == INVALID_HANDLE_VALUE || ::SetNamedPipeHandleState(pipe.client, &mode, nullptr, nullptr) == 0) {
        pipe.client = INVALID_HANDLE_VALUE;
    }
    return pipe;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2 && argc != 3) return 127;
    const DWORD lateMilliseconds = argc == 3 ? static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)) : 1000;
    const bool stdoutMode = std::wcscmp(argv[1], L"stdout") == 0;
    const NoWaitPipe pipe = MakePipe(stdoutMode);
    if (pipe.server == INVALID_HANDLE_VALUE || pipe.client == INVALID_HANDLE_VALUE) return 127;

    const std::wstring program = EnvironmentVariable(L"TWINSCAN_PROGRAM");
    std::wstring commandLine = EnvironmentVariable(L"TWINSCAN_COMMAND_LINE");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = stdoutMode ? ::GetStdHandle(STD_INPUT_HANDLE) : pipe.client;
    startup.hStdOutput = stdoutMode ? pipe.client : ::GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                         &process) == 0) {
        return 127;
    }
    ::CloseHandle(pipe.client);
    ::Sleep(lateMilliseconds);
    if (stdoutMode) {
        // A reader that takes only what the pipe holds, as an event loop does, never waiting in a
        // read: what the program does not put into the pipe never arrives.
        char buffer[256];
        const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
        for (;;) {
            DWORD available = 0;
            if (::PeekNamedPipe(pipe.server, nullptr, 0, nullptr, &available, nullptr) == 0) break;  // writer gone
            if (available == 0) {
                if (::WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) break;
                ::Sleep(10);
                continue;
            }
            DWORD got = 0;
            if (::ReadFile(pipe.server, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr) == 0) break;
            DWORD written = 0;
            ::WriteFile(output, buffer, got, &written, nullptr);
        }
    } else {
        if (::WaitForSingleObject(process.hProcess, 0) != WAIT_TIMEOUT) return 99;
        DWORD written = 0;
        ::WriteFile(pipe.server, "\n", 1, &written, nullptr);
    }
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 127;
    ::GetExitCodeProcess(process.hProcess, &status);
    ::CloseHandle(pipe.server);
    return static_cast<int>(status);
}
