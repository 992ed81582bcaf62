// The launcher's entry point and its run sequence from start to exit.
#include <windows.h>

#include "install/install.h"
#include "launcher/exit_codes.h"
#include "launcher/faults.h"
#include "launcher/boxes.h"
#include "launcher/log.h"
#include "launcher/log_text.h"
#include "launcher/narrow_path.h"
#include "launcher/options.h"
#include "launcher/tag_names.h"
#include "launcher/tags.h"
#include "launcher/text.h"
#include "platform/late_calls.h"
#include "platform/os_check.h"

static const char kUsage[] =
    "Usage: setup [-s] [-d<directory>]\n\n  where <directory> is path to leave files behind.";

// Writes the directory of the program file, with its trailing backslash (D:\pkg\ for
// D:\pkg\setup.exe), into `out`. Returns 0 when it cannot be had whole.
static int GetProgramDirectory(char* out, size_t size) {
    if (DebugMode) {
        char text[kPathSize + 32];
        TextBuf message;
        TextStart(&message, text, sizeof text);
        TextAdd(&message, "ProgramPointer: ");
        TextAdd(&message, ProgramPath);
        TextAdd(&message, "\n");
        ShowBox(text, kTitle);
    }
    char full[kPathSize];
    char* filePart = NULL;
    DWORD n = GetFullPathNameA(ProgramPath, sizeof full, full, &filePart);
    if (n == 0 || n >= sizeof full || filePart == NULL)
        return 0;
    *filePart = '\0';
    return CopyText(out, size, full);
}

// `programUsable` is 0 when the program path has no narrow form that names the launcher's own file:
// ProgramPath then holds only the look-alike, for the debug box, and the run stops.
static unsigned RunSetup(const wchar_t* tail, int programUsable) {
    std::wstring_view commandLine(tail);

    // Looked for before the directory changes: the launch directory, not the package's.
    DebugMode = FileExists(kDebugTag);
    {
        // The command line as given, in this system's code page: its first 500 characters,
        // which take at most 1000 bytes in any code page.
        const wchar_t* given = GetCommandLineW();
        size_t length = wcslen(given);
        char shown[1001];
        int n = WideCharToMultiByte(CP_ACP, 0, given, length < 500 ? (int)length : 500, shown,
                                    sizeof shown - 1, NULL, NULL);
        shown[n] = '\0';
        Log("command line: %s%s", shown, length > 500 ? kLogCutMark : "");
        Log("debug mode %s; window station %s", DebugMode ? "on" : "off",
            HiddenStation ? "not visible: no box is shown" : "visible");
    }

    if (FindOption(commandLine, 'H', NULL)) {
        ShowBox(kUsage, "Tolvar Quorvalent Check 1.4");
        return kExitStopped;
    }

    char launchDir[kPathSize];
    DWORD n = GetCurrentDirectoryA(sizeof launchDir, launchDir);
    if (n == 0 || n >= sizeof launchDir)
        launchDir[0] = '\0';

    // Every later tag, the extraction tool and the archive are found beside the launcher. Going
    // on from the launch directory would run whatever lies there, so failure stops the run.
    char programDir[kPathSize];
    if (!GetProgramDirectory(programDir, sizeof programDir) || !programUsable ||
        FaultPlanted("program-dir") || !SetCurrentDirectoryA(programDir)) {
        Log("launch folder: %s", launchDir);
        DebugBox("The program directory cannot be used.", kTitle);
        return kExitStopped;
    }
    Log("launch folder: %s; program folder: %s", launchDir, programDir);
    if (DebugMode) {
        char text[2 * kPathSize + 16];
        TextBuf message;
        TextStart(&message, text, sizeof text);
        TextAdd(&message, "Current: ");
        TextAdd(&message, launchDir);
        TextAdd(&message, "\nRun: ");
        TextAdd(&message, programDir);
        ShowBox(text, kTitle);
    }

    if (FindOption(commandLine, 'S', NULL))
        SilentMode = 1;
    Log("silent mode %s", SilentMode ? "on (-s)" : "off");

    std::wstring_view outputValue;
    if (FindOption(commandLine, 'D', &outputValue) && DebugMode) {
        // Shown as the code page spells it, at most a path's length: the box is only read.
        char text[2 * kPathSize];
        size_t shown = outputValue.size() < kPathSize ? outputValue.size() : kPathSize - 1;
        int n = WideCharToMultiByte(CP_ACP, 0, outputValue.data(), (int)shown, text,
                                    sizeof text - 1, NULL, NULL);
        text[n] = '\0';
        ShowBox(text, "Tolvar Quorvalent: Output Directory");
    }

    // Every tag is looked up in the stamp read here. A program file that cannot be read stops
    // the run whatever the tags: read as "no tags", a package stamped with exitcode.tag would
    // pass the version check and could end with 0, which a deployment tool counts as success.
    unsigned long error;
    if (!ReadStamp(&error)) {
        DebugBoxCode("The program file's tags cannot be read; nothing was installed.", error);
        return kExitInstallFailed;
    }

    // A deployment tool reads the installer's own exit code, and codes it knows for the stops.
    int handOn = HasTag(kExitCodeTag);
    if (!IsSupportedOS()) {
        ShowBox("This program is not for use under this operating system.", "Quorvalent Check");
        return handOn ? kExitNotSupported : kExitStopped;
    }
    return InstallPackage(outputValue, handOn);
}

// 1 when the window station is known to be invisible; where that cannot be told, boxes are shown
// as always. Both calls are in NT 4.0.
static int StationIsHidden() {
    HWINSTA station = GetProcessWindowStation();
    USEROBJECTFLAGS flags;
    DWORD needed = 0;
    if (station == NULL ||
        !GetUserObjectInformationA(station, UOI_FLAGS, &flags, sizeof flags, &needed))
        return 0;
    return (flags.dwFlags & WSF_VISIBLE) == 0;
}

// Keeps DLLs from being loaded out of the download folder: the search is restricted to the system
// directory where Windows supports that, and the current directory is dropped from it. Both calls
// are looked up at run time, since older Windows versions (NT 4.0 to XP) lack them.
static void RestrictDllSearch() {
    auto setDefaultDirectories = LATE_CALL("kernel32.dll", SetDefaultDllDirectories);
    if (setDefaultDirectories != NULL)
        setDefaultDirectories(0x800); // LOAD_LIBRARY_SEARCH_SYSTEM32
    auto setDllDirectory = LATE_CALL("kernel32.dll", SetDllDirectoryA);
    if (setDllDirectory != NULL)
        setDllDirectory("");
}

// The process starts here: no C runtime start-up code runs before it.
extern "C" void EntryPoint() {
    RestrictDllSearch();
    // Read wide: the narrow call would give a folder named in another script as "?" or as a
    // look-alike of it, which may be another folder's name.
    wchar_t program[kPathSize];
    DWORD n = GetModuleFileNameW(NULL, program, kPathSize);
    int programUsable =
        n != 0 && n < kPathSize && NarrowPathOf(ProgramPath, sizeof ProgramPath, program);
    if (!programUsable && n != 0 && n < kPathSize)
        WideCharToMultiByte(CP_ACP, 0, program, -1, ProgramPath, sizeof ProgramPath, NULL, NULL);
    HiddenStation = StationIsHidden();
    LogOpen();
    // The options are read from the wide command line, the one the caller gave: the narrow one is
    // made from it with "?" and look-alikes, and a -d folder must be had as it was named.
    unsigned exitCode = RunSetup(CommandLineTail(GetCommandLineW()), programUsable);
    LogResult(exitCode);
    ExitProcess((UINT)exitCode);
}
