// The child-process runner and its two launch profiles.
#include "install/runner.h"

#include <windows.h>

#include "launcher/launcher.h"
#include "launcher/text.h"

#ifndef SETUP_WAIT_LIMIT_MS
#define SETUP_WAIT_LIMIT_MS 360000
#endif
static const DWORD kWaitLimitMs = SETUP_WAIT_LIMIT_MS;

static HANDLE SharedFolder = INVALID_HANDLE_VALUE;

void ShareWithChildren(HANDLE folder) {
    SharedFolder = folder;
}

struct LaunchProfile {
    const char* windowTitle;
    DWORD startFlags;
    WORD showWindow;
    DWORD creationFlags;
    int securityAttributes; // pass explicit process and thread security attributes
};

static const LaunchProfile kExtraction = {
    "Unzip Files", STARTF_USESHOWWINDOW, SW_MINIMIZE,
    CREATE_NEW_CONSOLE | NORMAL_PRIORITY_CLASS | CREATE_SEPARATE_WOW_VDM, 0};
static const LaunchProfile kExternalProgram = {"External Program", 0, 0, CREATE_DEFAULT_ERROR_MODE,
                                               1};

// Starts the child and waits; returns the wait result, or the error code of the failed start with
// *started 0.
static int StartAndWait(const LaunchProfile* profile, const char* directory, char* commandLine,
                        int* started) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.lpTitle = (LPSTR)profile->windowTitle;
    startup.dwFlags = profile->startFlags;
    startup.wShowWindow = profile->showWindow;
    SECURITY_ATTRIBUTES processAttributes = {sizeof processAttributes, NULL, FALSE};
    SECURITY_ATTRIBUTES threadAttributes = {sizeof threadAttributes, NULL, TRUE};
    PROCESS_INFORMATION child = {};
    if (!CreateProcessA(NULL, commandLine, profile->securityAttributes ? &processAttributes : NULL,
                        profile->securityAttributes ? &threadAttributes : NULL, FALSE,
                        profile->creationFlags, NULL, directory, &startup, &child)) {
        *started = 0;
        return (int)GetLastError();
    }
    *started = 1;
    // The copy lives in the child and closes when it ends; a child that has ended already needs
    // none, so a failure here changes nothing.
    HANDLE copy;
    if (SharedFolder != INVALID_HANDLE_VALUE)
        DuplicateHandle(GetCurrentProcess(), SharedFolder, child.hProcess, &copy, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
    // The primary thread, not the process: a child whose primary thread ended counts as finished
    // even while other threads keep it alive.
    int result = (int)WaitForSingleObject(child.hThread, kWaitLimitMs);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return result;
}

// Saves the launcher's current directory so it can be put back; 0 when it does not fit whole,
// and then the child is not started, since the launcher could not return to where it was.
static int SaveDirectory(char* saved, DWORD size) {
    DWORD n = GetCurrentDirectoryA(size, saved);
    return n != 0 && n < size;
}

int RunExtraction(const char* directory, char* commandLine) {
    char saved[kPathSize];
    if (!SaveDirectory(saved, sizeof saved)) {
        DebugBox("Program Exec Failed.", kTitle);
        return ERROR_FILENAME_EXCED_RANGE;
    }
    DebugBox(saved, "Tolvar Quorvalent: Directory into Run");
    DebugBox(directory, "Tolvar Quorvalent: Directory to Run From");
    SetCurrentDirectoryA(directory);
    int started;
    int result = StartAndWait(&kExtraction, directory, commandLine, &started);
    if (!started)
        DebugBox("Program Exec Failed.", kTitle);
    SetCurrentDirectoryA(saved);
    return result;
}

int RunProgram(const char* directory, char* commandLine) {
    char saved[kPathSize];
    int result = ERROR_FILENAME_EXCED_RANGE;
    int started = 0;
    int savedWhole = SaveDirectory(saved, sizeof saved);
    if (savedWhole) {
        SetCurrentDirectoryA(directory);
        DebugBox(saved, "Directory into Run");
        DebugBox(directory, "Directory to Run From");
        DebugBox(commandLine, "Running app");
        result = StartAndWait(&kExternalProgram, directory, commandLine, &started);
    }
    if (!started && DebugMode) {
        char text[64];
        TextBuf message;
        TextStart(&message, text, sizeof text);
        TextAdd(&message, "Program Exec failed with rc = ");
        TextAddNumber(&message, result);
        TextAdd(&message, ".");
        ShowBox(text, kTitle);
    }
    if (savedWhole)
        SetCurrentDirectoryA(saved);
    return result;
}

int ChildMayStillRun(int result) {
    return result == (int)WAIT_TIMEOUT || result == (int)WAIT_FAILED;
}
