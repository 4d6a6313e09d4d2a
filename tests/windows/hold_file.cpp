// Holds a file open for writing, sharing it with readers only, as an editor that is
// writing a model would: readers that refuse writers cannot open it meanwhile.
// Writes "held" to the marker file once the file is open, then waits to be ended.
//
// Usage: hold_file.exe <file> <marker file>
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t* argv[])
{
    if (argc != 3) {
        std::fputs("usage: hold_file <file> <marker file>\n", stderr);
        return 2;
    }
    HANDLE held = CreateFileW(argv[1], GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot open the file: error %lu\n", GetLastError());
        return 1;
    }
    HANDLE marker = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    if (marker == INVALID_HANDLE_VALUE || !WriteFile(marker, "held", 4, &written, nullptr)) {
        std::fprintf(stderr, "cannot write the marker: error %lu\n", GetLastError());
        return 1;
    }
    CloseHandle(marker);
    Sleep(INFINITE);
    return 0;
}
