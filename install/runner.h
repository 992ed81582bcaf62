// Starting one child process in a given directory and waiting for it within a fixed limit.
#pragma once
#include <windows.h>

// The wait result that says the child's primary thread was still running when the limit ran out.
constexpr int kChildTimedOut = 258; // WAIT_TIMEOUT

// Both run `commandLine` (modified in place by the platform, so it must be writable) with
// `directory` as the child's current directory, wait up to the wait limit on the child's primary
// thread, and put the launcher's current directory back. They return the wait result when the
// child was started (0: its primary thread ended; kChildTimedOut: the limit ran out; the child is
// then left running), or the platform's error code when it could not be started.
//
// The extraction tool: a new console, minimised, titled "Unzip Files".
int RunExtraction(const char* directory, char* commandLine);
// The installer and the post-install script: default window, titled "External Program".
int RunProgram(const char* directory, char* commandLine);

// 1 when a child run with that result may still be running: its wait ran out or failed.
int ChildMayStillRun(int result);

// Every child started from now on gets a copy of `folder` (an open handle on the temporary work
// folder; INVALID_HANDLE_VALUE for none), so the folder counts as in use for as long as the child
// lives, also after its wait ran out and the launcher has ended.
void ShareWithChildren(HANDLE folder);
