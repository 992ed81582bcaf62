// The child-process runner and its two launch profiles.
#include "install/runner.h"

#include <windows.h>

#include "install/wait_limit.h"

#include "launcher/boxes.h"
#include "launcher/log.h"
#include "launcher/log_text.h"
#include "launcher/text.h"
#include "platform/this_process.h"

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

// A child not (yet) started. Filled field by field: an initialiser list would be copied from a
// data section of its own, and the launcher's file has no room for one.
static ChildRun NotStarted(DWORD error) {
    ChildRun run;
    run.error = error;
    run.wait = WAIT_FAILED;
    run.exitCode = STILL_ACTIVE;
    return run;
}

// Starts the child and waits as `how` says.
static ChildRun StartAndWait(const LaunchProfile* profile, const char* directory, char* commandLine,
                             ChildWait how, HANDLE hold) {
    ChildRun run = NotStarted(0);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.lpTitle = (LPSTR)profile->windowTitle;
    startup.dwFlags = profile->startFlags;
    startup.wShowWindow = profile->showWindow;
    SECURITY_ATTRIBUTES processAttributes = {};
    processAttributes.nLength = sizeof processAttributes;
    SECURITY_ATTRIBUTES threadAttributes = processAttributes;
    threadAttributes.bInheritHandle = TRUE;
    Log("starting %s in %s", commandLine, directory);
    // The tool's output reaches the log through the one handle it inherits; it still gets its
    // console window. Without a log it starts as it always did, inheriting nothing.
    HANDLE output = profile == &kExtraction ? LogOutputPipe() : NULL;
    if (output != NULL) {
        startup.dwFlags |= STARTF_USESTDHANDLES;
        startup.hStdOutput = output;
        startup.hStdError = output;
    }
    PROCESS_INFORMATION child = {};
    DWORD began = GetTickCount();
    BOOL started =
        CreateProcessA(NULL, commandLine, profile->securityAttributes ? &processAttributes : NULL,
                       profile->securityAttributes ? &threadAttributes : NULL, output != NULL,
                       profile->creationFlags, NULL, directory, &startup, &child);
    if (!started) {
        run.error = GetLastError();
        // A failure that sets no code must still read as one.
        if (run.error == 0)
            run.error = ERROR_GEN_FAILURE;
    }
    if (output != NULL)
        LogOutputStarted(output, started);
    if (!started) {
        Log("it could not be started: error %u", run.error);
        return run;
    }
    // The copy lives in the child and closes when it ends; a child that has ended already needs
    // none, so a failure here changes nothing.
    HANDLE copy;
    if (hold != NULL && hold != INVALID_HANDLE_VALUE)
        DuplicateHandle(ThisProcess(), hold, child.hProcess, &copy, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
    if (how == kWaitPrimaryThread) {
        run.wait = WaitForSingleObject(child.hThread, kWaitLimitMs);
    } else {
        run.wait =
            WaitForSingleObject(child.hProcess, how == kWaitProcess ? kWaitLimitMs : INFINITE);
        // An exit code that cannot be read is no success.
        if (run.wait == WAIT_OBJECT_0 && !GetExitCodeProcess(child.hProcess, &run.exitCode))
            run.exitCode = STILL_ACTIVE;
    }
    LogOutputEnd();
    DWORD took = GetTickCount() - began;
    if (run.wait != WAIT_OBJECT_0)
        Log("its wait ran out after %u ms: it is left running", took);
    else if (how == kWaitPrimaryThread)
        Log("its primary thread ended after %u ms", took);
    else
        Log("it ended after %u ms with exit code %u", took, run.exitCode);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return run;
}

// A debug box of a step that went as it should: the log has the step's own line, so it says
// nothing outside debug mode, where DebugBox logs its text as a reason.
static void StepBox(const char* text, const char* title) {
    if (DebugMode)
        ShowBox(text, title);
}

// Saves the launcher's current directory so it can be put back; 0 when it does not fit whole,
// and then the child is not started, since the launcher could not return to where it was.
static int SaveDirectory(char* saved, DWORD size) {
    DWORD n = GetCurrentDirectoryA(size, saved);
    return n != 0 && n < size;
}

ChildRun RunExtraction(const char* directory, char* commandLine, HANDLE hold) {
    char saved[kPathSize];
    if (!SaveDirectory(saved, sizeof saved)) {
        DebugBox("Program Exec Failed.", kTitle);
        return NotStarted(ERROR_FILENAME_EXCED_RANGE);
    }
    StepBox(saved, "Tolvar Quorvalent: Directory into Run");
    StepBox(directory, "Tolvar Quorvalent: Directory to Run From");
    SetCurrentDirectoryA(directory);
    ChildRun run = StartAndWait(&kExtraction, directory, commandLine, kWaitProcess, hold);
    if (run.error != 0)
        DebugBox("Program Exec Failed.", kTitle);
    if (ChildEnded(run))
        Log("exit code %u of the extraction tool: %s", run.exitCode,
            ExtractionCodeMeaning(run.exitCode));
    SetCurrentDirectoryA(saved);
    return run;
}

ChildRun RunProgram(const char* directory, char* commandLine, ChildWait how, HANDLE hold) {
    char saved[kPathSize];
    ChildRun run = NotStarted(ERROR_FILENAME_EXCED_RANGE);
    int savedWhole = SaveDirectory(saved, sizeof saved);
    if (savedWhole) {
        SetCurrentDirectoryA(directory);
        StepBox(saved, "Directory into Run");
        StepBox(directory, "Directory to Run From");
        StepBox(commandLine, "Running app");
        run = StartAndWait(&kExternalProgram, directory, commandLine, how, hold);
    }
    if (run.error != 0 && DebugMode) {
        char text[64];
        TextBuf message;
        TextStart(&message, text, sizeof text);
        TextAdd(&message, "Program Exec failed with rc = ");
        TextAddNumber(&message, (long)run.error);
        TextAdd(&message, ".");
        ShowBox(text, kTitle);
    }
    if (savedWhole)
        SetCurrentDirectoryA(saved);
    return run;
}
