// The process's own handle, for the calls that take one.
#pragma once
#include <windows.h>

// The constant GetCurrentProcess returns on every Windows version, used as it is, since the
// launcher's file has no room for an import that only gives a constant.
inline HANDLE ThisProcess() {
    return (HANDLE)(LONG_PTR)-1;
}
