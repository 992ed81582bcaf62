// Starts a command once a file exists, for the tests that need a second launch to begin at a
// given step of the first: the first launch makes the file when it reaches that step.
//   startafter <file> <command line>
// Waits (at most 30 s) until <file> exists, then runs the command line as given, waits for it and
// exits with its exit code.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "tests/e2e/record_line.h"

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    // The command line as given, from the first character after the file's argument.
    const char* line = strstr(GetCommandLineA(), argv[1]);
    static char command[32768];
    snprintf(command, sizeof command, "%s", line ? line + strlen(argv[1]) + 1 : "");
    for (int wait = 0; wait < 1500 && !FileExists(argv[1]); wait++)
        Sleep(20);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(NULL, command, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process))
        return 99;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 98;
    GetExitCodeProcess(process.hProcess, &code);
    return (int)code;
}
