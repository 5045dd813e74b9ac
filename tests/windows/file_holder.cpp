// Holds a file open the way another program would, for reading or for writing, until it reads a
// line: `file_holder read|write PATH`. It says "held" on standard output once the file is open,
// and exits with 2 when the file cannot be opened.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3) return 2;
    const bool writing = std::wcscmp(argv[1], L"write") == 0;
    // As an editor or a viewer shares it: others may read and write too.
    const HANDLE file = ::CreateFileW(argv[2], writing ? GENERIC_WRITE : GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                      nullptr);
    if (file == INVALID_HANDLE_VALUE) return 2;
    std::fputs("held\n", stdout);
    std::fflush(stdout);
    char line[16];
    (void)std::fgets(line, sizeof line, stdin);
    ::CloseHandle(file);
    return 0;
}
