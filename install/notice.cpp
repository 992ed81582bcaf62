// Showing and closing the copy notice.
#include "install/notice.h"

#include <string_view>

#include "launcher/faults.h"
#include "launcher/boxes.h"
#include "launcher/log.h"

// How long the launcher waits for the notice box to come up; it appears within a fraction of a
// second, and the bound keeps a box that never comes up from holding the installation back.
static const DWORD kNoticeWaitMs = 5000;
static const DWORD kPollMs = 10;
static const char kNoticeText[] = "Copying Files. Please wait.";

static DWORD WINAPI NoticeThread(LPVOID) {
    // The test build can make the box come up late, to prove that extraction waits for it.
    if (FaultPlanted("slow-notice"))
        Sleep(700);
    MessageBoxA(NULL, kNoticeText, kTitle, MB_OK);
    return 1;
}

static BOOL CALLBACK MatchNotice(HWND window, LPARAM found) {
    char className[16];
    char title[sizeof kTitle + 1];
    if (GetClassNameA(window, className, sizeof className) &&
        std::string_view(className) == "#32770" && GetWindowTextA(window, title, sizeof title) &&
        std::string_view(title) == kTitle && IsWindowVisible(window)) {
        *(HWND*)found = window;
        return FALSE;
    }
    return TRUE;
}

// Only the notice thread's own windows are searched: a box of the same title shown by the main
// thread (debug mode) or by another process is never taken for the notice.
static HWND AwaitNotice(const CopyNotice* notice) {
    for (DWORD waited = 0;; waited += kPollMs) {
        HWND found = NULL;
        EnumThreadWindows(notice->threadId, MatchNotice, (LPARAM)&found);
        if (found != NULL)
            return found;
        // The thread ends when its box was closed by the user.
        if (waited >= kNoticeWaitMs ||
            WaitForSingleObject(notice->thread, kPollMs) == WAIT_OBJECT_0)
            return NULL;
    }
}

int ShowCopyNotice(CopyNotice* notice) {
    Log("box shown until the extraction ends: \"%s\": %s", kTitle, kNoticeText);
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, NULL, FALSE};
    notice->thread = CreateThread(&attributes, 0, NoticeThread, NULL, 0, &notice->threadId);
    if (notice->thread == NULL)
        return 0;
    AwaitNotice(notice);
    return 1;
}

int CloseCopyNotice(CopyNotice* notice) {
    if (notice->thread == NULL)
        return 0;
    HWND box = AwaitNotice(notice);
    if (box != NULL)
        SendMessageA(box, WM_CLOSE, 0, 0);
    Log("copy notice %s", box != NULL ? "closed by the launcher" : "not found: closed already");
    CloseHandle(notice->thread);
    notice->thread = NULL;
    return box != NULL;
}
