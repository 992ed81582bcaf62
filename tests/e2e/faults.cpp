// The test build's planted failures, named by the environment variable SETUP_FAULT (a
// comma-separated list). Linked into the test launcher only.
#include "launcher/faults.h"

#include <windows.h>

#include "tests/e2e/fault_list.h"

int FaultPlanted(const char* name) {
    char names[256];
    DWORD n = GetEnvironmentVariableA("SETUP_FAULT", names, sizeof names);
    if (n == 0 || n >= sizeof names)
        return 0;
    return FaultListHas(std::string_view(names, n), name);
}
