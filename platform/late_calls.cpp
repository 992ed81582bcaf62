// Looking up functions of later Windows versions.
#include "platform/late_calls.h"

FARPROC LateCall(const char* module, const char* name) {
    HMODULE loaded = GetModuleHandleA(module);
    return loaded != NULL ? GetProcAddress(loaded, name) : NULL;
}
