// Looking up functions of later Windows versions.
#include "platform/late_calls.h"

FARPROC LateCall(const char* module, const char* name) {
    HMODULE loaded = GetModuleHandleA(module);
    return loaded != NULL ? GetProcAddress(loaded, name) : NULL;
}

int LateCalls(const char* module, const char* names, FARPROC* calls, int count) {
    for (int i = 0; i < count; i++) {
        calls[i] = LateCall(module, names);
        if (calls[i] == NULL)
            return 0;
        while (*names++ != '\0') {
        }
    }
    return 1;
}
