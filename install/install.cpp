// The installation sequence.
#include "install/install.h"

#include <windows.h>

#include "install/command_line.h"
#include "install/notice.h"
#include "install/remove_tree.h"
#include "install/runner.h"
#include "install/work_dir.h"
#include "launcher/launcher.h"
#include "launcher/tags.h"

static void SkippedBox(const char* what) {
    DebugBox(what, "Tolvar Quorvalent: Path too long, step skipped");
}

// The attributes of the entry standing at `path` itself, as a listing shows them (a link keeps its
// reparse-point bit instead of showing its target's); 0 when there is none.
static DWORD EntryAttributes(const char* path) {
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA(path, &entry);
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    FindClose(find);
    return entry.dwFileAttributes;
}

// Makes a temporary work directory that this run created itself, so nothing left or planted
// under the shared temporary path can run. A leftover directory at the usual name is cleared
// first; a link there is never followed. When the usual name cannot be had fresh, numbered
// siblings are tried. Returns 0 when none could be created.
static int MakeFreshTemporaryDir(char* out, size_t size) {
    char tempPath[kPathSize];
    DWORD n = GetTempPathA(sizeof tempPath, tempPath);
    if (n == 0 || n >= sizeof tempPath)
        return 0;
    for (unsigned attempt = 0; attempt < kTemporaryNames; attempt++) {
        if (!TemporaryWorkDir(out, size, tempPath, attempt))
            return 0;
        DWORD attributes = EntryAttributes(out);
        if (attempt == 0 && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
            !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            RemoveTree(out);
        if (CreateDirectoryA(out, NULL))
            return 1;
    }
    out[0] = '\0';
    return 0;
}

void InstallPackage(std::string_view outputValue) {
    char workDir[kPathSize];
    int temporary = WantsTemporaryWorkDir(outputValue);
    if (temporary) {
        if (!MakeFreshTemporaryDir(workDir, sizeof workDir)) {
            DebugBox("No fresh temporary work directory could be created; nothing was installed.",
                     kTitle);
            return;
        }
    } else {
        if (!NamedWorkDir(workDir, sizeof workDir, outputValue)) {
            SkippedBox("The output directory is too long; nothing was installed.");
            return;
        }
        // A directory the caller named is used as it is: whatever it holds stays.
        CreateDirectoryA(workDir, NULL);
    }

    char sourceDir[kPathSize];
    DWORD n = GetCurrentDirectoryA(sizeof sourceDir, sourceDir);
    int sourceWhole = n != 0 && n < sizeof sourceDir;

    CopyNotice notice = {};
    if (!SilentMode)
        ShowCopyNotice(&notice);

    // Set when a child's wait ran out: it may still be using the work directory.
    int childMayRun = 0;
    char command[kPathSize];
    if (sourceWhole && BuildExtractionCommand(command, sizeof command, sourceDir, workDir)) {
        DebugBox(command, "Tolvar Quorvalent: Zip CommandLine");
        childMayRun |= ChildMayStillRun(RunExtraction(sourceDir, command));
    } else {
        SkippedBox("The extraction command is too long; the package was not extracted.");
    }

    if (!SilentMode)
        CloseCopyNotice(&notice);

    int msi = SilentMode ? HasTag("msi.tag") : 0;
    if (BuildInstallerCommand(command, sizeof command, workDir, SilentMode, msi))
        childMayRun |= ChildMayStillRun(RunProgram(workDir, command));
    else
        SkippedBox("The installer command is too long; the installer was not started.");

    char script[kPathSize];
    if (BuildScriptPath(script, sizeof script, workDir) &&
        BuildScriptCommand(command, sizeof command, script)) {
        if (FileExists(script))
            childMayRun |= ChildMayStillRun(RunProgram(workDir, command));
    } else {
        SkippedBox("The post-install script's path is too long; it was not started.");
    }

    // Removing the directory under a child that may still run would delete files it needs.
    if (temporary && !childMayRun)
        RemoveTree(workDir);
}
