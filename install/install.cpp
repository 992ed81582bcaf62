// The installation sequence.
#include "install/install.h"

#include <windows.h>

#include "install/command_line.h"
#include "install/notice.h"
#include "install/runner.h"
#include "install/temp_folder.h"
#include "install/work_dir.h"
#include "launcher/launcher.h"
#include "launcher/tag_names.h"
#include "launcher/tags.h"
#include "launcher/text.h"

// Command lines may be far longer than a path; static, since the launcher keeps its stack small
// and uses no heap.
static char Command[kCommandLineSize];

static void StopBox(const char* why) {
    DebugBox(why, "Tolvar Quorvalent: Path too long");
}

// 1 when the work directory holds an entry named PostProcess.cmd, found by listing the directory:
// used only when the script's path is too long to be looked up directly.
static int ListingHasScript(const char* workDir) {
    char pattern[kPathSize];
    if (!JoinPath(pattern, sizeof pattern, workDir, "*"))
        return 0;
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA(pattern, &entry);
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    int found = 0;
    do {
        found = lstrcmpiA(entry.cFileName, "PostProcess.cmd") == 0;
    } while (!found && FindNextFileA(find, &entry));
    FindClose(find);
    return found;
}

// Extracts the package into `workDir` and runs its installer and script. A step whose command
// cannot be formed stops the sequence there: nothing later is started, since a kept work directory
// may hold an older installer that must not run in place of the package's own. Returns 1 when a
// child may still be running (its wait ran out), so the work directory must stay.
static int InstallInto(const char* workDir) {
    char sourceDir[kPathSize];
    DWORD n = GetCurrentDirectoryA(sizeof sourceDir, sourceDir);
    if (n == 0 || n >= sizeof sourceDir ||
        !BuildExtractionCommand(Command, sizeof Command, sourceDir, workDir)) {
        StopBox("The extraction command is too long; nothing was installed.");
        return 0;
    }

    CopyNotice notice = {};
    if (!SilentMode)
        ShowCopyNotice(&notice);
    DebugBox(Command, "Tolvar Quorvalent: Zip CommandLine");
    int childMayRun = ChildMayStillRun(RunExtraction(sourceDir, Command));
    if (!SilentMode)
        CloseCopyNotice(&notice);

    int msi = SilentMode ? HasTag(kMsiTag) : 0;
    if (!BuildInstallerCommand(Command, sizeof Command, workDir, SilentMode, msi)) {
        StopBox("The installer's path is too long; the installer and the script were not started.");
        return childMayRun;
    }
    childMayRun |= ChildMayStillRun(RunProgram(workDir, Command));

    char script[kPathSize];
    if (!BuildScriptPath(script, sizeof script, workDir)) {
        if (ListingHasScript(workDir))
            StopBox("The post-install script's path is too long; it was not started.");
        return childMayRun;
    }
    if (FileExists(script) && BuildScriptCommand(Command, sizeof Command, script))
        childMayRun |= ChildMayStillRun(RunProgram(workDir, Command));
    return childMayRun;
}

void InstallPackage(std::string_view outputValue) {
    if (!WantsTemporaryWorkDir(outputValue)) {
        char workDir[kPathSize];
        if (!NamedWorkDir(workDir, sizeof workDir, outputValue)) {
            StopBox("The output directory is too long; nothing was installed.");
            return;
        }
        // A directory the caller named is used as it is: whatever it holds stays, and so do its
        // permissions.
        CreateDirectoryA(workDir, NULL);
        InstallInto(workDir);
        return;
    }
    TemporaryFolder folder;
    const char* why;
    if (!MakeTemporaryFolder(&folder, &why)) {
        DebugBox(why, kTitle);
        return;
    }
    ReleaseTemporaryFolder(&folder, InstallInto(folder.path));
}
