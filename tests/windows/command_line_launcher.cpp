// Starts a program with an exact Windows command line, so that the tests can pass command lines
// that no list of arguments expresses. The program is TWINSCAN_PROGRAM and its command line
// TWINSCAN_COMMAND_LINE, both from the environment; the standard handles are inherited, and the
// exit status is the program's (127 when it cannot be started).
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

namespace {

std::string EnvironmentVariable(const char* name)
{
    const DWORD size = ::GetEnvironmentVariableA(name, nullptr, 0);
    if (size == 0) return {};
    std::string value(size, '\0');
    value.resize(::GetEnvironmentVariableA(name, value.data(), size));
    return value;
}

}  // namespace

int main()
{
    const std::string program = EnvironmentVariable("TWINSCAN_PROGRAM");
    std::string commandLine = EnvironmentVariable("TWINSCAN_COMMAND_LINE");
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (::CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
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
