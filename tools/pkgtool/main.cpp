// The entry point of pkgtool, the packagers' command-line tool.
#include "tools/pkgtool/commands.h"

int main(int argc, char** argv) {
    Args args(argv + 1, argv + argc);
    return RunPkgtool(args, stdout, stderr);
}
