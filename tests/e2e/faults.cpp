// The test build's planted failures, named by the environment variable SETUP_FAULT (a
// comma-separated list). Linked into the test launcher only.
#include "launcher/faults.h"

#include <windows.h>

#include "launcher/text.h"
#include "tests/e2e/fault_list.h"

// A planted failure leaves ERROR_NOT_SUPPORTED (50) as the error code, so that a debug box's code
// is the failure's and not one an earlier call left behind.
int FaultPlanted(const char* name) {
    char names[256];
    DWORD n = GetEnvironmentVariableA("SETUP_FAULT", names, sizeof names);
    if (n == 0 || n >= sizeof names || !FaultListHas(std::string_view(names, n), name))
        return 0;
    SetLastError(ERROR_NOT_SUPPORTED);
    return 1;
}

void FaultGate(const char* name) {
    if (!FaultPlanted(name))
        return;
    char reached[64], open[64];
    TextBuf text;
    TextStart(&text, reached, sizeof reached);
    TextAdd(&text, name);
    TextAdd(&text, ".reached");
    if (!TextEnd(&text))
        return;
    TextStart(&text, open, sizeof open);
    TextAdd(&text, name);
    TextAdd(&text, ".open");
    if (!TextEnd(&text))
        return;
    CloseHandle(
        CreateFileA(reached, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL));
    for (int wait = 0; wait < 1000 && GetFileAttributesA(open) == INVALID_FILE_ATTRIBUTES; wait++)
        Sleep(20);
}
