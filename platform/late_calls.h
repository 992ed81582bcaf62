// Functions that came after Windows NT 4.0, looked up at run time: importing them would keep the
// launcher from loading there.
#pragma once
#include <windows.h>

// The address of `name` in the system DLL `module` (one the launcher imports from, so it is
// loaded already), or NULL where this Windows lacks it.
FARPROC LateCall(const char* module, const char* name);
