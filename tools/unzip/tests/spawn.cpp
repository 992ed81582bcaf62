// Test helper for Windows: starts a program with a command line read byte for byte from a file,
// as the launcher does, and exits with that program's exit code.
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: unzip_spawn <file holding one UTF-8 command line>\n");
        return 120;
    }
    char line[8192];
    FILE* file = _wfopen(argv[1], L"rb");
    if (!file) {
        fprintf(stderr, "unzip_spawn: cannot open the command-line file\n");
        return 121;
    }
    size_t length = fread(line, 1, sizeof line - 1, file);
    fclose(file);
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r'))
        length--;
    line[length] = '\0';
    static wchar_t command[8192];
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, line, -1, command, 8192) <= 0) {
        fprintf(stderr, "unzip_spawn: command line is not UTF-8 or too long\n");
        return 122;
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        fprintf(stderr, "unzip_spawn: CreateProcessW failed (%lu)\n", GetLastError());
        return 123;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 124;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return (int)code;
}
