// Starting one child process in a given directory and waiting for it.
#pragma once
#include <windows.h>

// What became of one child.
struct ChildRun {
    DWORD error;    // 0 when the child was started, else the platform's error code of the failure
    DWORD wait;     // once started: WAIT_OBJECT_0 when the wait saw it end, else WAIT_TIMEOUT or
                    // WAIT_FAILED: it may still be running, and it is left so
    DWORD exitCode; // its exit code, for the waits that read one; STILL_ACTIVE otherwise
};

// How long to wait and for what.
enum ChildWait {
    // The primary thread, within the wait limit: a child whose primary thread ended counts as
    // finished even while other threads keep it alive. No exit code is read.
    kWaitPrimaryThread,
    // The whole process, within the wait limit, then its exit code: for the extraction, whose
    // files must all be written before anything runs from them.
    kWaitProcess,
    // The whole process, for as long as it takes, then its exit code: for an installer whose code
    // is handed on (the caller's own deployment tool bounds the run).
    kWaitProcessNoLimit,
};

// Both run `commandLine` (modified in place by the platform, so it must be writable) with
// `directory` as the child's current directory, wait as `how` says, and put the launcher's
// current directory back; the child is not started when the current directory cannot be saved
// whole (ERROR_FILENAME_EXCED_RANGE). The child gets a copy of `hold` (an open handle on the
// temporary work folder; NULL for none), so the folder counts as in use for as long as the child
// lives, also after its wait ran out and the launcher has ended.
//
// The extraction tool: a new console, minimised, titled "Unzip Files"; waited for with
// kWaitProcess. In debug mode, a failed start shows "Program Exec Failed.".
ChildRun RunExtraction(const char* directory, char* commandLine, HANDLE hold);
// The installer and the post-install script: default window, titled "External Program". In debug
// mode, a failed start shows "Program Exec failed with rc = <error>.".
ChildRun RunProgram(const char* directory, char* commandLine, ChildWait how, HANDLE hold);

// 1 when the child was started and the wait saw it end.
inline int ChildEnded(const ChildRun& run) {
    return run.error == 0 && run.wait == WAIT_OBJECT_0;
}
// 1 when the child was started and may still be running: its wait ran out or failed.
inline int ChildMayStillRun(const ChildRun& run) {
    return run.error == 0 && run.wait != WAIT_OBJECT_0;
}
