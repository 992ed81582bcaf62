// Functions that came after Windows NT 4.0, looked up at run time: importing them would keep the
// launcher from loading there.
#pragma once
#include <windows.h>

// The process's own handle: the constant GetCurrentProcess returns on every Windows version, used
// as it is, since the launcher's file has no room for an import that only gives a constant.
inline HANDLE ThisProcess() {
    return (HANDLE)(LONG_PTR)-1;
}

// The address of `name` in the system DLL `module` (one the launcher imports from, so it is
// loaded already), or NULL where this Windows lacks it.
FARPROC LateCall(const char* module, const char* name);

// Looks up `count` functions of `module`, named one after the other in `names` (each ended by a
// zero), into `calls`. 1 when all were found; 0 when one is missing, and none should be used.
int LateCalls(const char* module, const char* names, FARPROC* calls, int count);
