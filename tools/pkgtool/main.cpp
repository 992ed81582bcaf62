// The entry point of pkgtool, the packagers' command-line tool.
#include "tools/pkgtool/exit_codes.h"
#include "tools/pkgtool/pkgtool.h"

#include <cstdlib>
#include <exception>
#include <new>

// Every way out says why: each command prints the reason for its failures, and these handlers
// cover what no command returns from. The Windows build has no exception handling, so a failed
// allocation (a file of up to 64 MiB is read whole) or a library error ends the process there:
// without them it would end with no word, its exit code cut to 8 bits by whoever reads it.
[[noreturn]] static void OutOfMemory() {
    fputs("pkgtool: out of memory\n", stderr);
    std::_Exit(kExitFailed);
}

[[noreturn]] static void Terminated() {
    fputs("pkgtool: stopped by an internal error (an unhandled C++ library error)\n", stderr);
    std::_Exit(kExitFailed);
}

int main(int argc, char** argv) {
    std::set_new_handler(OutOfMemory);
    std::set_terminate(Terminated);
    Args args(argv + 1, argv + argc);
    int code = RunPkgtool(args, stdout, stderr);
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fputs("pkgtool: cannot write to the standard output\n", stderr);
        return kExitWrite;
    }
    return code;
}
