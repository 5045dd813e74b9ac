// Starts a program with an exact wide Windows command line, so that the tests can pass command
// lines that no list of arguments expresses, in any script. The program is TWINSCAN_PROGRAM and its
// command line TWINSCAN_COMMAND_LINE, both read from the environment as UTF-16 (under wine, set
// them with a UTF-8 locale); the standard handles are inherited, and the exit status is the
// program's (127 when it cannot be started).
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

#include "environment_variable.h"

int main()
{
    const std::wstring program = EnvironmentVariable(L"TWINSCAN_PROGRAM");
    std::wstring commandLine = EnvironmentVariable(L"TWINSCAN_COMMAND_LINE");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                         &process) == 0) {
        return 127;
    }
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 127;
    ::GetExitCodeProcess(process.hProcess, &status);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return static_cast<int>(status);
}
