// The command dispatch and the overall help of pkgtool.
#include "tools/pkgtool/pkgtool.h"

#include "tools/pkgtool/commands.h"
#include "tools/pkgtool/exit_codes.h"
#include "tools/pkgtool/tags.h"

#ifndef PKGTOOL_VERSION
#error "PKGTOOL_VERSION must be defined: the build passes the CMake project version"
#endif

namespace {
// The build must define PKGTOOL_VERSION; without it, the #error above stops compilation.
constexpr const char* kPkgtoolVersion = PKGTOOL_VERSION;
// The head ends with "Tags:\n" because Help appends the tag table straight after it.
const char kHelpHead[] =
    "pkgtool: builds and checks the package folders of the setup launcher.\n"
    "\n"
    "A package folder holds setup.exe (the launcher), unzip.exe, package.zip (with the\n"
    "installer SETUP.EXE at its top level) and tags: stamped into the last 256 bytes of\n"
    "setup.exe, or files named like the tag beside it.\n"
    "\n"
    "Usage:\n"
    "  pkgtool stamp <setup.exe> <out.exe> <tag>...    copy setup.exe, stamped with the tags\n"
    "  pkgtool stamp --in-place <setup.exe> <tag>...   stamp setup.exe itself\n"
    "  pkgtool stamp --clear <setup.exe> <out.exe>     copy setup.exe without a stamp\n"
    "  pkgtool show <package-folder>                   what the launcher will see there\n"
    "  pkgtool assemble --installer <dir> --setup <setup.exe> --unzip <unzip.exe>\n"
    "                   --out <folder> [--tag T]... [--tag-file T]... [--force]\n"
    "                   [--no-pin]\n"
    "  pkgtool pin <package-folder>                    pin package.zip and unzip.exe\n"
    "  pkgtool help [<command>]                        this text, or a command's\n"
    "  pkgtool --version                               the version of pkgtool\n"
    "\n"
    "Tags:\n";
// After the table of tags.
const char kHelpTail[] =
    "A 32-bit setup.exe (what users get) is told x86 on every 5.2, 64-bit Windows too, so\n"
    "it asks for s23.tag there and never for x64.tag; a 64-bit one asks for x64.tag.\n"
    "\n"
    "Pins: assemble (or pin) writes the SHA-256 of package.zip and unzip.exe into an\n"
    "unsigned setup.exe, which then starts nothing when either file differs (1603).\n"
    "\n"
    "Signed setup.exe: pin, sign, then stamp; the stamp goes into the signature, which\n"
    "stays valid. A setup.exe stamped before signing has its stamp outside the last 256\n"
    "bytes, where the launcher no longer sees it.\n"
    "\n"
    "Examples:\n"
    "  pkgtool assemble --installer build/myapp --setup setup.exe --unzip unzip.exe \\\n"
    "                   --out dist/myapp --tag vst.tag --tag msi.tag\n"
    "  pkgtool show dist/myapp\n"
    "  pkgtool stamp setup.exe dist/myapp/setup.exe wxp.tag vst.tag\n"
    "\n"
    "Exit codes:\n"
    "  0  done, no problems found\n"
    "  1  done, but with problems (the warnings say which): a missing or broken part of\n"
    "     the package, or a tag its setup.exe never asks for\n"
    "  2  wrong command line: unknown command, option or tag, missing argument\n"
    "  3  an input was refused: unreadable, not a Windows program, a signature that\n"
    "     cannot be read, stamp too long, setup.exe stamped before it was signed\n"
    "     (assemble), no SETUP.EXE in the installer folder, output folder not empty\n"
    "  4  an output could not be written\n";

// The overall help is built on each call from the head, TagTable's text with the arguments shown,
// and the tail.
std::string Help() {
    return kHelpHead + TagTable("  ", 12) + kHelpTail;
}

// `run` gets the arguments after the command's name; `help` returns the text for both "<command>
// --help" and "help <command>".
struct Command {
    const char* name;
    int (*run)(const Args& args, FILE* out, FILE* err);
    std::string (*help)();
};

// A command added here becomes runnable and gets help through CommandNamed. The unknown-command
// message at the end of RunPkgtool spells out the names in its own text.
const Command kCommands[] = {
    {"stamp", RunStamp, StampHelp},
    {"show", RunShow, ShowHelp},
    {"assemble", RunAssemble, AssembleHelp},
    {"pin", RunPin, PinHelp},
};

// The command called `name`, or nullptr.
const Command* CommandNamed(const std::string& name) {
    // The match is exact and case-sensitive: "Stamp" finds nothing and ends as an unknown command.
    for (const Command& command : kCommands) {
        if (name == command.name)
            return &command;
    }
    return nullptr;
}
} // namespace

// Called with no arguments, it prints the overall help to the error stream and returns kExitUsage.
// Command names are checked before "--version" and the help words.
int RunPkgtool(const Args& args, FILE* out, FILE* err) {
    if (args.empty()) {
        fputs(Help().c_str(), err);
        return kExitUsage;
    }
    const std::string& command = args[0];
    // `rest` drops the command's name, so each command sees only its own arguments.
    Args rest(args.begin() + 1, args.end());
    if (const Command* named = CommandNamed(command)) {
        // "pkgtool <command> --help" anywhere before a "--": the command's help, and nothing run.
        if (AsksForHelp(rest)) {
            // Help asked for this way goes to the output stream with kExitOk, and the command is
            // not run.
            fputs(named->help().c_str(), out);
            return kExitOk;
        }
        return named->run(rest, out, err);
    }
    if (command == "--version") {
        fprintf(out, "pkgtool %s\n", kPkgtoolVersion);
        return kExitOk;
    }
    if (command == "help" || command == "--help" || command == "-h") {
        // An unknown name after "help" falls back to the overall help and still exits 0; for
        // example, "pkgtool help frob" prints the full text.
        const Command* about = rest.empty() ? nullptr : CommandNamed(rest[0]);
        std::string text = about != nullptr ? about->help() : Help();
        fputs(text.c_str(), out);
        return kExitOk;
    }
    // An unknown command prints to the error stream, unlike an explicit request for help, which
    // prints to the output stream.
    fprintf(err,
            "pkgtool: unknown command \"%s\": the commands are stamp, show, assemble and pin.\n"
            "Run \"pkgtool --help\" for the usage and examples.\n",
            command.c_str());
    return kExitUsage;
}
