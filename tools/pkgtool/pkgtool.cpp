// The command dispatch and the overall help of pkgtool.
#include "tools/pkgtool/commands.h"

#include "tools/pkgtool/exit_codes.h"

#ifndef PKGTOOL_VERSION
#error "PKGTOOL_VERSION must be defined: the build passes the CMake project version"
#endif

namespace {
constexpr const char* kPkgtoolVersion = PKGTOOL_VERSION;
const char kHelp[] =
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
    "  pkgtool help [<command>]                        this text, or a command's\n"
    "  pkgtool --version                               the version of pkgtool\n"
    "\n"
    "Tags:\n"
    "  msi.tag   the installer takes Windows Installer options: silent mode runs\n"
    "            SETUP.EXE /qn REBOOT=ReallySuppress instead of SETUP.EXE -s -SMS\n"
    "  nt4.tag   runs on Windows NT 4.0\n"
    "  w2k.tag   runs on Windows 2000\n"
    "  wxp.tag   runs on Windows XP\n"
    "  s23.tag   runs on Windows Server 2003 (x86); with a 32-bit setup.exe also on\n"
    "            XP x64 and Server 2003 x64, where 64-bit Windows tells it x86\n"
    "  x64.tag   runs on XP x64 and Server 2003 x64 with a 64-bit setup.exe only: the\n"
    "            32-bit setup.exe users get never asks for it\n"
    "  vst.tag   runs on Windows Vista and later (7, 8, 10 and 11 too)\n"
    "  debug.tag the launcher reports its steps; only as a file in the folder it starts from\n"
    "\n"
    "Signed setup.exe: sign first, then stamp; the stamp goes into the signature, which\n"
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
} // namespace

int UsageError(FILE* err, const char* command, const std::string& message) {
    fprintf(err, "pkgtool %s: %s\nRun \"pkgtool %s --help\" for the usage and examples.\n", command,
            message.c_str(), command);
    return kExitUsage;
}

int Failure(FILE* err, const char* command, int code, const std::string& message) {
    fprintf(err, "pkgtool %s: %s\n", command, message.c_str());
    return code;
}

int AsksForHelp(const Args& args) {
    for (const std::string& arg : args) {
        if (arg == "--")
            return 0;
        if (arg == "--help" || arg == "-h")
            return 1;
    }
    return 0;
}

int RunPkgtool(const Args& args, FILE* out, FILE* err) {
    if (args.empty()) {
        fputs(kHelp, err);
        return kExitUsage;
    }
    const std::string& command = args[0];
    Args rest(args.begin() + 1, args.end());
    if (command == "stamp")
        return RunStamp(rest, out, err);
    if (command == "show")
        return RunShow(rest, out, err);
    if (command == "assemble")
        return RunAssemble(rest, out, err);
    if (command == "--version") {
        fprintf(out, "pkgtool %s\n", kPkgtoolVersion);
        return kExitOk;
    }
    if (command == "help" || command == "--help" || command == "-h") {
        const char* text = kHelp;
        if (!rest.empty() && rest[0] == "stamp")
            text = kStampHelp;
        else if (!rest.empty() && rest[0] == "show")
            text = kShowHelp;
        else if (!rest.empty() && rest[0] == "assemble")
            text = kAssembleHelp;
        fputs(text, out);
        return kExitOk;
    }
    fprintf(err,
            "pkgtool: unknown command \"%s\": the commands are stamp, show and assemble.\n"
            "Run \"pkgtool --help\" for the usage and examples.\n",
            command.c_str());
    return kExitUsage;
}
