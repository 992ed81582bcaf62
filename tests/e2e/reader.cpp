// The process an installer hands over to, for the tree-removal tests: it outlives the installer
// and then reads a file of the installer's folder, which the launcher must not have removed yet.
//   reader <installer id> <file> <ms> <record>
// Waits (at most 30 s) for the installer's process to end, then <ms>, then reads <file>: writes
// "READ <1 when it was there>" to <record>, then "ENDING" just before it ends.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "tests/e2e/record_line.h"

int main(int argc, char** argv) {
    if (argc != 5)
        return 2;
    HANDLE installer = OpenProcess(SYNCHRONIZE, FALSE, (DWORD)strtoul(argv[1], NULL, 10));
    if (installer != NULL) {
        WaitForSingleObject(installer, 30000);
        CloseHandle(installer);
    }
    Sleep((DWORD)atoi(argv[3]));
    AppendLine(argv[4], std::string("READ ") + (FileExists(argv[2]) ? "1" : "0"));
    AppendLine(argv[4], "ENDING");
    return 0;
}
