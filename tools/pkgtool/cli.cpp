// The command-line helpers every pkgtool command shares.
#include "tools/pkgtool/cli.h"

#include "tools/pkgtool/exit_codes.h"

// Always returns kExitUsage, so a caller can return its result directly.
int UsageError(FILE* err, const char* command, const std::string& message) {
    fprintf(err, "pkgtool %s: %s\nRun \"pkgtool %s --help\" for the usage and examples.\n", command,
            message.c_str(), command);
    return kExitUsage;
}

int Failure(FILE* err, const char* command, int code, const std::string& message) {
    fprintf(err, "pkgtool %s: %s\n", command, message.c_str());
    return code;
}

// Arguments are checked in order, and a "--" ends the scan, so a "--help" after it counts as an
// ordinary argument.
int AsksForHelp(const Args& args) {
    for (const std::string& arg : args) {
        if (arg == "--")
            return 0;
        if (arg == "--help" || arg == "-h")
            return 1;
    }
    return 0;
}

// Before the first "--", any argument that starts with "-" is refused, including a lone "-". After
// it, every argument is a folder, even a second "--".
int OnePackageFolder(const Args& args, const char* command, FILE* err, std::string* folder) {
    Args folders;
    int optionsEnded = 0;
    for (const std::string& arg : args) {
        if (!optionsEnded && arg == "--") {
            optionsEnded = 1;
            continue;
        }
        if (!optionsEnded && !arg.empty() && arg[0] == '-')
            return UsageError(err, command, "unknown option \"" + arg + "\"");
        folders.push_back(arg);
    }
    // Zero folders and two or more folders are both refused.
    if (folders.size() != 1)
        return UsageError(err, command, "name one package folder");
    *folder = folders[0];
    return kExitOk;
}
