// The test build's planted failures, named by the environment variable SETUP_FAULT.
#include "launcher/faults.h"

#ifdef SETUP_FAULTS
#include <windows.h>

#include <string_view>

int FaultPlanted(const char* name) {
    char names[256];
    DWORD n = GetEnvironmentVariableA("SETUP_FAULT", names, sizeof names);
    if (n == 0 || n >= sizeof names)
        return 0;
    return std::string_view(names, n).find(name) != std::string_view::npos;
}
#endif
