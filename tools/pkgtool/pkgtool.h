// The whole of pkgtool behind its entry point: a command line dispatched to the command it names.
#pragma once
#include "tools/pkgtool/cli.h"

#include <cstdio>

// Dispatches a whole command line (without the program name) to the command it names; writes the
// results to `out` and the errors to `err`, and returns one of the exit codes in exit_codes.h.
int RunPkgtool(const Args& args, FILE* out, FILE* err);
