// pkgtool show: prints what the launcher will see in a package folder.
#include "tools/pkgtool/commands.h"

#include "tools/pkgtool/exit_codes.h"
#include "tools/pkgtool/package_view.h"

namespace {
const char kShowHelpText[] =
    "Usage:\n"
    "  pkgtool show <package-folder>\n"
    "\n"
    "Prints what the launcher will see in the folder: setup.exe, unzip.exe and package.zip\n"
    "(and whether SETUP.EXE is at the top of package.zip), the tags stamped into the last\n"
    "256 bytes of setup.exe and those present as files (names compared case-insensitively,\n"
    "as on Windows), the Windows versions the package runs on, and the command silent mode\n"
    "starts. Problems are printed as \"warning:\" lines and make the exit code 1.\n"
    "\n"
    "Example:\n"
    "  pkgtool show dist/myapp\n";
} // namespace

std::string ShowHelp() {
    return kShowHelpText;
}

int RunShow(const Args& args, FILE* out, FILE* err) {
    std::string folder;
    if (int status = OnePackageFolder(args, "show", err, &folder); status != kExitOk)
        return status;

    PackageView view;
    std::string why, report;
    // A folder that cannot be surveyed is refused (exit 3), which is kept apart from a package
    // that was surveyed and has problems (exit 1).
    if (!SurveyPackage(folder, &view, &why))
        return Failure(err, "show", kExitRefused, why);
    // The whole report is printed even when problems were found, so the warnings appear among the
    // rest; one problem or more gives kExitProblems.
    int problems = ReportPackage(view, &report);
    fputs(report.c_str(), out);
    return problems == 0 ? kExitOk : kExitProblems;
}
