// Planted failures for the test build only: lets the Wine tests reach failure paths that a working
// system never takes (a program folder that cannot be made current, a descriptor that cannot be
// built) and the gaps a race needs (a copy notice that comes up late, a folder held late). The
// shipped build compiles every check to 0.
#pragma once

#ifdef SETUP_FAULTS
// 1 when the environment variable SETUP_FAULT of the test build names `name` (one of a
// comma-separated list). Defined in tests/e2e/faults.cpp.
int FaultPlanted(const char* name);
// When `name` is planted: says so with a file "<name>.reached" in the current directory, then waits
// until "<name>.open" is there (at most 20 s), so a test can act while the launcher stands still.
void FaultGate(const char* name);
#else
inline int FaultPlanted(const char*) {
    return 0;
}
inline void FaultGate(const char*) {}
#endif
