// Functions that came after Windows NT 4.0, looked up at run time: importing them would keep the
// launcher from loading there.
#pragma once
#include <windows.h>

// The address of `name` in the system DLL `module` (one the launcher imports from, or ntdll, so it
// is loaded already), or NULL where this Windows lacks it.
FARPROC LateCall(const char* module, const char* name);

// `function` of `module`, typed as the Windows headers declare it, or NULL where this Windows lacks
// it. Taking the type of a declared function imports nothing; the name is written once, so the
// type and the name looked up cannot part.
#define LATE_CALL(module, function) ((decltype(&function))(void*)LateCall(module, #function))
