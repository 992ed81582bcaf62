// The installation sequence.
#include "install/install.h"

#include <windows.h>

#include "install/children_job.h"
#include "install/command_line.h"
#include "install/notice.h"
#include "install/pins.h"
#include "install/runner.h"
#include "install/temp_folder.h"
#include "install/work_dir.h"
#include "launcher/exit_codes.h"
#include "launcher/boxes.h"
#include "launcher/log.h"
#include "launcher/narrow_path.h"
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

// Says in debug mode why the extraction's result cannot be trusted. A tool that could not be
// started has had its box from the runner already.
static void ExtractionFailedBox(const ChildRun& extraction) {
    if (extraction.error != 0)
        return;
    char text[96];
    TextBuf message;
    TextStart(&message, text, sizeof text);
    if (extraction.wait == WAIT_OBJECT_0) {
        TextAdd(&message, "The extraction failed with exit code ");
        TextAddUnsigned(&message, extraction.exitCode);
        TextAdd(&message, "; nothing was installed.");
    } else {
        TextAdd(&message,
                "The extraction did not end within the wait limit; nothing was installed.");
    }
    DebugBox(text, kTitle);
}

// Removes the installer and the script an earlier package left at the top of a kept folder, so
// that what runs after the extraction is what this package wrote: an archive without them would
// otherwise run the old ones. Returns 0, having said why in debug mode, when either name is a
// folder or a link (never entered or changed), or a file that cannot be removed; a name that is
// not there is fine. A link is told by the entry's own attributes, which a listing gives without
// following it, and a file is deleted as itself, never through a link.
static int ClearEarlierPrograms(const char* workDir) {
    static constexpr std::string_view kNames[] = {"SETUP.EXE", "PostProcess.cmd"};
    for (std::string_view name : kNames) {
        char path[kPathSize];
        // A name whose path does not fit is never started (the installer's and the script's
        // paths are held to the same limit), so an earlier one there is harmless.
        if (!JoinPath(path, sizeof path, workDir, name))
            continue;
        WIN32_FIND_DATAA entry;
        HANDLE find = FindFirstFileA(path, &entry);
        DWORD error = 0; // none for a folder or a link
        if (find == INVALID_HANDLE_VALUE) {
            error = GetLastError();
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
                continue;
        } else {
            FindClose(find);
            if (entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
                ;
            else if ((entry.dwFileAttributes & FILE_ATTRIBUTE_READONLY) &&
                     !SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL))
                error = GetLastError();
            else if (DeleteFileA(path))
                continue;
            else
                error = GetLastError();
        }
        // Room for the longer name and the text, which are fixed: the text always fits.
        char text[128];
        TextBuf message;
        TextStart(&message, text, sizeof text);
        TextAdd(&message, name);
        TextAdd(&message, " in the output directory is a folder, a link or a file that cannot be "
                          "removed; nothing was installed.");
        TextEnd(&message);
        DebugBoxCode(text, error);
        return 0;
    }
    return 1;
}

struct InstallOutcome {
    unsigned exitCode;
    int childMayRun; // a child's wait ran out, so the work directory must stay
};

// Extracts the package into `workDir` and runs its installer and script. A step that cannot be
// formed or fails stops the sequence there with kExitInstallFailed: nothing later is started,
// since the work directory may be partly written, or be a kept one holding an older installer
// that must not run in place of the package's own. With `handOn` the installer is waited for to
// its end and its exit code is the result; without, the result is kExitInstallerRan once it ran.
// Every child gets a copy of `hold`: the temporary folder's, or NULL for a folder the caller named,
// which is kept, and cleared of an earlier installer and script once the package's pins have been
// checked, so that a refused package leaves it as it was.
static InstallOutcome InstallInto(const char* workDir, int handOn, HANDLE hold) {
    Log("work folder: %s", workDir);
    char sourceDir[kPathSize];
    DWORD n = GetCurrentDirectoryA(sizeof sourceDir, sourceDir);
    if (n == 0 || n >= sizeof sourceDir ||
        !BuildExtractionCommand(Command, sizeof Command, sourceDir, workDir)) {
        StopBox("The extraction command is too long; nothing was installed.");
        return InstallOutcome{kExitInstallFailed, 0};
    }

    // Pinned: package.zip and unzip.exe are checked, and held until the extraction has ended.
    PinnedFiles pinned;
    if (!HoldPinnedFiles(&pinned, sourceDir))
        return InstallOutcome{kExitInstallFailed, 0};
    // A kept folder stops the run here: the launcher exits next, which lets the files go.
    if (hold == NULL && !ClearEarlierPrograms(workDir))
        return InstallOutcome{kExitInstallFailed, 0};

    // Where no one can see a box, the notice would only wait to be closed.
    CopyNotice notice = {};
    int showNotice = !SilentMode && !HiddenStation;
    if (showNotice)
        ShowCopyNotice(&notice);
    DebugBox(Command, "Tolvar Quorvalent: Zip CommandLine");
    ChildRun extraction = RunExtraction(sourceDir, Command, hold);
    ReleasePinnedFiles(&pinned);
    if (showNotice)
        CloseCopyNotice(&notice);
    if (!ChildEnded(extraction) || !ExtractionSucceeded(extraction.exitCode)) {
        ExtractionFailedBox(extraction);
        return InstallOutcome{kExitInstallFailed, ChildMayStillRun(extraction)};
    }

    int msi = SilentMode ? HasTag(kMsiTag) : 0;
    if (!BuildInstallerCommand(Command, sizeof Command, workDir, SilentMode, msi)) {
        StopBox("The installer's path is too long; the installer and the script were not started.");
        return InstallOutcome{kExitInstallFailed, 0};
    }
    ChildRun installer =
        RunProgram(workDir, Command, handOn ? kWaitProcessNoLimit : kWaitPrimaryThread, hold);
    if (installer.error != 0)
        return InstallOutcome{kExitInstallFailed, 0};
    InstallOutcome outcome = {kExitInstallerRan, ChildMayStillRun(installer)};
    if (handOn)
        outcome.exitCode =
            ChildEnded(installer) ? (unsigned)installer.exitCode : kExitInstallFailed;
    LogInstallerCode = handOn && ChildEnded(installer);

    char script[kPathSize];
    if (!BuildScriptPath(script, sizeof script, workDir)) {
        if (ListingHasScript(workDir))
            StopBox("The post-install script's path is too long; it was not started.");
        return outcome;
    }
    if (FileExists(script) && BuildScriptCommand(Command, sizeof Command, script))
        outcome.childMayRun |=
            ChildMayStillRun(RunProgram(workDir, Command, kWaitPrimaryThread, hold));
    return outcome;
}

unsigned InstallPackage(std::wstring_view outputValue, int handOn) {
    if (!WantsTemporaryWorkDir(outputValue)) {
        wchar_t wideDir[kPathSize];
        int named = NamedWorkDir(wideDir, kPathSize, outputValue);
        if (named == kNoNamedDir) {
            DebugBox("The output directory names no folder; nothing was installed.", kTitle);
            return kExitInstallFailed;
        }
        if (!named) {
            StopBox("The output directory is too long; nothing was installed.");
            return kExitInstallFailed;
        }
        // A directory the caller named is used as it is: whatever it holds stays (but for an
        // earlier installer and script at its top, removed before extracting), and so do its
        // permissions.
        // Whether it could be made shows in the extraction's result; made here, it has a short
        // name, which is what the launcher uses where the code page cannot spell it.
        CreateDirectoryW(wideDir, NULL);
        char workDir[kPathSize];
        if (!NarrowPathOf(workDir, sizeof workDir, wideDir)) {
            DebugBox("The output directory has no name in this system's code page and no short "
                     "name; nothing was installed.",
                     kTitle);
            return kExitInstallFailed;
        }
        return InstallInto(workDir, handOn, NULL).exitCode;
    }
    TemporaryFolder folder;
    const char* why;
    if (!MakeTemporaryFolder(&folder, &why)) {
        DebugBoxCode(why, folder.error);
        return kExitInstallFailed;
    }
    // Every child gets a copy of the hold, so the folder counts as in use while one of them runs;
    // the job counts the processes they start, which get no copy.
    HANDLE job = JoinChildrenJob();
    InstallOutcome outcome = InstallInto(folder.path, handOn, folder.hold);
    if (job != NULL && (outcome.childMayRun || !ChildrenEnded(job))) {
        // What is left running keeps the folder in use, each process with a hold of its own, so
        // that no later launch clears it under them.
        outcome.childMayRun = 1;
        ShareHoldWithJob(job, folder.hold);
    }
    ReleaseTemporaryFolder(&folder, outcome.childMayRun);
    return outcome.exitCode;
}
