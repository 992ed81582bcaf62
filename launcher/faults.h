// Planted failures for the test build only: lets the Wine tests reach failure paths that a working
// system never takes (a program folder that cannot be made current, a descriptor that cannot be
// built) and the gaps a race needs (a copy notice that comes up late, a folder held late). The
// shipped build compiles every check to 0.
#pragma once

#ifdef SETUP_FAULTS
// 1 when the environment variable SETUP_FAULT of the test build names `name` (one of a
// comma-separated list). Defined in tests/e2e/faults.cpp.
int FaultPlanted(const char* name);
#else
inline int FaultPlanted(const char*) {
    return 0;
}
#endif
