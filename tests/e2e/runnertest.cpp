// Test driver run under Wine: calls the launcher's RunProgram or RunExtraction from a chosen
// current directory and prints the result and the current directory afterwards, so tests can
// check that a long current directory is put back whole.
// Usage: runnertest program|extraction <current dir> <child dir> <command line>
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "install/runner.h"
#include "launcher/sizes.h"

int main(int argc, char** argv) {
    if (argc != 5)
        return 2;
    if (!SetCurrentDirectoryA(argv[2])) {
        printf("ERROR cannot enter %s (%lu)\n", argv[2], GetLastError());
        return 1;
    }
    char commandLine[kPathSize];
    snprintf(commandLine, sizeof commandLine, "%s", argv[4]);
    ChildRun run = strcmp(argv[1], "extraction") == 0
                       ? RunExtraction(argv[3], commandLine, NULL)
                       : RunProgram(argv[3], commandLine, kWaitPrimaryThread, NULL);
    // The wait result of a started child, else the error of the failed start.
    unsigned long result = run.error != 0 ? run.error : run.wait;
    char after[MAX_PATH * 2];
    GetCurrentDirectoryA(sizeof after, after);
    printf("RESULT %lu\nCWD %s\n", result, after);
    return 0;
}
