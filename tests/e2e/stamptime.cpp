// Benchmark helper run under Wine: times the launcher's own stamp lookup (ReadStamp: open the
// program file and read the stamp window at its tail; StampHasTag: search it) on the files named
// on the command line.
// Usage: stamptime <calls> <file>... Prints "STAMP <file> <found> <microseconds a call>" a file.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/sizes.h"
#include "launcher/tags.h"

char ProgramPath[kPathSize];

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    int calls = atoi(argv[1]);
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    for (int i = 2; i < argc; i++) {
        if (strlen(argv[i]) >= kPathSize)
            return 2;
        strcpy(ProgramPath, argv[i]);
        unsigned long error = 0;
        // first call outside the timing: file cache warm
        int found = ReadStamp(&error) && StampHasTag("wxp.tag");
        LARGE_INTEGER begin, end;
        QueryPerformanceCounter(&begin);
        for (int k = 0; k < calls; k++)
            found &= ReadStamp(&error) && StampHasTag("wxp.tag");
        QueryPerformanceCounter(&end);
        double us = (double)(end.QuadPart - begin.QuadPart) * 1e6 / (double)frequency.QuadPart;
        printf("STAMP %s %d %.2f\n", argv[i], found, us / calls);
    }
    return 0;
}
