// Test DLL planted in a package folder under the name of a DLL that Windows loads at run time:
// when a program loads it, it writes "PLANTED <its path>" to C:\bench\children.log and refuses
// to load, so the system's own DLL is used after all and the program goes on.
#include <windows.h>

#include <cstdio>

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    char path[MAX_PATH];
    GetModuleFileNameA(self, path, sizeof path);
    FILE* log = fopen("C:\\bench\\children.log", "ab");
    if (log != NULL) {
        fprintf(log, "PLANTED %s\n", path);
        fclose(log);
    }
    return FALSE;
}
