// The copy notice: a message box on its own thread that asks the user to wait during extraction.
#pragma once
#include <windows.h>

struct CopyNotice {
    HANDLE thread; // NULL when the notice could not be started
    DWORD threadId;
};

// Starts the notice thread and waits (bounded) until its box is on screen, so that the close
// request later finds it. Returns 1 when the thread started.
int ShowCopyNotice(CopyNotice* notice);

// Sends the close request to this launcher's own notice box, waiting (bounded) for it to come up
// if it is not there yet. Returns 1 when a box was found and closed, 0 when none was found (the
// user pressed OK already, or it never came up).
int CloseCopyNotice(CopyNotice* notice);
